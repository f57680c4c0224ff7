# tsr_add_plugin(<family> SOURCES <format sources>... [LOG_MODULE <name>] [OUTPUT_DIR <folder>]
#                [LIBS <libraries>...])
#
# Builds libquillon_<family>.so from the plug-in framework (its exports, CRecFile, CRecSearch,
# side data, listings), the format's sources and the common library. The library exports the
# nineteen QUILLON_ functions and nothing else, names its log writer LOG_MODULE (default
# libquillon_<family>) while loaded, and lands in the program folder's
# plugin/quillon_<family>/, or in OUTPUT_DIR (an absolute folder) for libraries that must not
# ship, such as test plug-ins. The format's sources define tsr::createSearch() (CRecSearch.h).
# An nm -D test compares the exports with the nineteen names.

set(TSR_PLUGIN_DIR ${CMAKE_CURRENT_LIST_DIR}/.. CACHE INTERNAL "")
set(TSR_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/../exports.txt CACHE INTERNAL "")

function(tsr_add_plugin family)
    cmake_parse_arguments(ARG "" "LOG_MODULE;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "tsr_add_plugin(${family}): SOURCES missing")
    endif()
    if(NOT ARG_LOG_MODULE)
        set(ARG_LOG_MODULE libquillon_${family})
    endif()
    set(target quillon_${family})
    # The exports are compiled into each plug-in (an archive member would not be pulled in).
    tsr_shared_library(${target}
        EXPORTS ${TSR_PLUGIN_EXPORTS}
        OUTPUT_DIR plugin/${target}
        SOURCES ${TSR_PLUGIN_DIR}/framework/quillon_exports.cpp ${ARG_SOURCES})
    target_compile_definitions(${target} PRIVATE TSR_PLUGIN_LOG_MODULE="${ARG_LOG_MODULE}")
    target_link_libraries(${target} PRIVATE tsr_plugin_framework tsr_common ${ARG_LIBS})
    if(ARG_OUTPUT_DIR)
        set_target_properties(${target} PROPERTIES
            LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
            BUILD_RPATH "\$ORIGIN;${TSR_BIN_DIR}")
    endif()
    # Tests exist only below the tests folder, which is added after the sources: plug-ins made
    # before it get their export test from there (tests/lib/plugins).
    if(CMAKE_TESTING_ENABLED)
        tsr_add_export_test(${target} ${TSR_PLUGIN_EXPORTS})
    else()
        set_property(GLOBAL APPEND PROPERTY TSR_PLUGIN_TARGETS ${target})
    endif()
endfunction()
