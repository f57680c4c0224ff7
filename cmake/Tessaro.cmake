# Build helpers shared by every deliverable and test.

# Clang's -Wshadow family also reports fields and globals; only gcc's "local" kind is asked.
# Clang does not know some of the gcc warnings our pragmas name.
set(TSR_WARNINGS -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    -Wnon-virtual-dtor $<$<CXX_COMPILER_ID:Clang>:-Wno-unknown-warning-option>)
# Warnings stop the developers' and CI's builds (the dev and san presets), never a user's build
# with a compiler that warns about something ours did not.
if(TSR_WERROR)
    list(APPEND TSR_WARNINGS -Werror)
endif()

# Our own code: the warnings above, hidden symbols (only the version script's names leave a
# shared library).
function(tsr_code target)
    target_compile_options(${target} PRIVATE ${TSR_WARNINGS})
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A shared library of ours. EXPORTS names a file with one exported symbol (or glob) a line;
# everything else stays local. OUTPUT_DIR places it below the program folder.
function(tsr_shared_library target)
    cmake_parse_arguments(ARG "" "EXPORTS;OUTPUT_DIR" "SOURCES" ${ARGN})
    add_library(${target} SHARED ${ARG_SOURCES})
    tsr_code(${target})
    if(ARG_EXPORTS)
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
        file(STRINGS ${ARG_EXPORTS} names REGEX "^[^#]")
        list(JOIN names ";\n    " joined)
        file(GENERATE OUTPUT ${script} CONTENT "{\n  global:\n    ${joined};\n  local: *;\n};\n")
        target_link_options(${target} PRIVATE -Wl,--version-script=${script})
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS} ${script})
        # The script is made while configuring: a changed list must configure again.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_EXPORTS})
    endif()
    # Every name a library uses must be resolved when it is linked. Clang links the sanitizers'
    # runtime into executables only and leaves its names to them, so its sanitizer build does
    # without this check (gcc's builds keep it).
    if(NOT (TSR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
        target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
    endif()
    set_target_properties(${target} PROPERTIES
        BUILD_RPATH "\$ORIGIN;\$ORIGIN/../..")
    if(ARG_OUTPUT_DIR)
        set_target_properties(${target} PROPERTIES
            LIBRARY_OUTPUT_DIRECTORY ${TSR_BIN_DIR}/${ARG_OUTPUT_DIR})
    endif()
endfunction()

# A test that compares a shared library's exported names with a list (one a line, sorted or
# not). Names that every ELF object carries are ignored.
function(tsr_add_export_test target expected)
    add_test(NAME exports_${target}
        COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> -DEXPECTED=${expected}
                -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
    set_tests_properties(exports_${target} PROPERTIES RESOURCE_GROUPS "cores:1")
endfunction()

# A GoogleTest executable under build/tests that finds the program folder's libraries. Each of
# its tests takes CORES slots (default 1) of the machine's cores (cmake/TestCores.cmake): tests
# that play several channels in real time ask for two, so they are judged on a machine that is
# not oversubscribed by the rest of the suite. With XVFB each test runs on an X server of its own
# (xvfb-run, Qt's xcb platform) instead of Qt's offscreen platform.
function(tsr_add_gtest target)
    cmake_parse_arguments(ARG "XVFB" "CORES" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_CORES)
        set(ARG_CORES 1)
    endif()
    add_executable(${target} ${ARG_SOURCES})
    tsr_code(${target})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
        BUILD_RPATH "${TSR_BIN_DIR}")
    # The test environment goes in front of the command: a list does not survive as a value of
    # the discovered tests' properties (only its first entry would reach them).
    set(emulator ${CMAKE_COMMAND} -E env ${TSR_TEST_ENV})
    if(ARG_XVFB)
        find_program(TSR_XVFB_RUN xvfb-run REQUIRED)
        set(emulator ${TSR_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${emulator} QT_QPA_PLATFORM=xcb)
    endif()
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
    set(properties RESOURCE_GROUPS "cores:${ARG_CORES}")
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
    # The discovered tests' costs (tests/TestCosts.cmake) are set once they are known: that file
    # stays the last one the directory's test file includes.
    get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    list(REMOVE_ITEM includes ${PROJECT_SOURCE_DIR}/tests/TestCosts.cmake)
    list(APPEND includes ${PROJECT_SOURCE_DIR}/tests/TestCosts.cmake)
    set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes})
endfunction()
