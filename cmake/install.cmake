# Installation: `cmake --install build --prefix P` gives
#   P/lib/tessaro/                 the program folder as built in build/bin (program, libraries,
#                                  plugin/, Theme/, language/, INI files), RPATH $ORIGIN
#   P/bin/tessaro                  a launcher that starts lib/tessaro/Tessaro
#   P/share/applications/tessaro.desktop
#   P/share/icons/hicolor/48x48/apps/tessaro.png   the theme's logo
#   P/share/mime/packages/tessaro.xml              the recorders' file types
#
# The file types are made from the program's own list of recording extensions (the one the
# file associations use, CSetting::RecordingExtensions), read at configure time, so there is
# one list. Extensions the system knows keep the system's type; the others get the type the
# associations give them ("video/x-varu-<extension>").

set(tsr_packaging_dir ${CMAKE_BINARY_DIR}/packaging)
set(tsr_extension_source ${PROJECT_SOURCE_DIR}/src/app/foundation/CSetting.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tsr_extension_source})

file(READ ${tsr_extension_source} tsr_setting_text)
string(FIND "${tsr_setting_text}" "CSetting::RecordingExtensions()" tsr_extension_at)
set(tsr_extension_body "")
if(tsr_extension_at GREATER_EQUAL 0)
    string(SUBSTRING "${tsr_setting_text}" ${tsr_extension_at} -1 tsr_extension_body)
    string(FIND "${tsr_extension_body}" "return extensions;" tsr_extension_end)
    string(SUBSTRING "${tsr_extension_body}" 0 ${tsr_extension_end} tsr_extension_body)
endif()
string(REGEX MATCHALL "QStringLiteral\\(\"\\.[A-Za-z0-9]+\"\\)" tsr_extension_items
       "${tsr_extension_body}")
set(TSR_RECORDING_EXTENSIONS)
foreach(item IN LISTS tsr_extension_items)
    string(REGEX REPLACE "QStringLiteral\\(\"\\.([A-Za-z0-9]+)\"\\)" "\\1" extension "${item}")
    string(TOLOWER ${extension} extension)
    list(APPEND TSR_RECORDING_EXTENSIONS ${extension})
endforeach()
# The ".hdt" recorders' files open in the program too, but the association list does not offer
# them (their recorders' own player claims them): the installed types name them all the same.
list(APPEND TSR_RECORDING_EXTENSIONS hdt)
list(REMOVE_DUPLICATES TSR_RECORDING_EXTENSIONS)
list(LENGTH TSR_RECORDING_EXTENSIONS tsr_extension_count)
if(tsr_extension_count LESS 2)
    message(FATAL_ERROR "no recording extensions found in ${tsr_extension_source}")
endif()

# Types the shared MIME database already has for an extension of ours.
set(tsr_system_type_avi video/x-msvideo)

set(tsr_mime_types)
set(tsr_mime_xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
string(APPEND tsr_mime_xml
       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n")
foreach(extension IN LISTS TSR_RECORDING_EXTENSIONS)
    if(DEFINED tsr_system_type_${extension})
        list(APPEND tsr_mime_types ${tsr_system_type_${extension}})
        continue()
    endif()
    set(type video/x-varu-${extension})
    list(APPEND tsr_mime_types ${type})
    string(TOUPPER ${extension} upper)
    string(APPEND tsr_mime_xml
           "  <mime-type type=\"${type}\">\n"
           "    <comment>Vehicle recorder video (.${extension})</comment>\n"
           "    <generic-icon name=\"video-x-generic\"/>\n"
           "    <glob pattern=\"*.${extension}\"/>\n"
           "  </mime-type>\n")
endforeach()
string(APPEND tsr_mime_xml "</mime-info>\n")
file(CONFIGURE OUTPUT ${tsr_packaging_dir}/tessaro.xml CONTENT "${tsr_mime_xml}")

list(JOIN tsr_mime_types ";" TSR_MIME_TYPES)
set(TSR_MIME_TYPES "${TSR_MIME_TYPES};")
configure_file(${PROJECT_SOURCE_DIR}/packaging/tessaro.desktop.in
               ${tsr_packaging_dir}/tessaro.desktop.in @ONLY)

# The program folder, as the build laid it out; what running it left there stays behind, and
# the recorders' key is never shipped.
install(DIRECTORY ${TSR_BIN_DIR}/
        DESTINATION lib/tessaro
        USE_SOURCE_PERMISSIONS
        PATTERN "Log" EXCLUDE
        PATTERN "*.log" EXCLUDE
        PATTERN "LOG.INI" EXCLUDE
        PATTERN "TEMP_DIR.INI" EXCLUDE
        PATTERN "ombra.ini" EXCLUDE)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/tessaro.sh DESTINATION bin RENAME tessaro)
install(FILES ${tsr_packaging_dir}/tessaro.xml DESTINATION share/mime/packages)
install(FILES ${TSR_BIN_DIR}/Theme/logo/logo.png
        DESTINATION share/icons/hicolor/48x48/apps RENAME tessaro.png)
# The desktop entry starts the launcher of the prefix installed into (a prefix with characters
# the entry would have to quote starts "tessaro" from the PATH instead).
install(CODE "set(tsr_desktop_template \"${tsr_packaging_dir}/tessaro.desktop.in\")")
install(CODE [[
    set(tsr_exec "${CMAKE_INSTALL_PREFIX}/bin/tessaro")
    if(NOT tsr_exec MATCHES "^[A-Za-z0-9/._+-]+$")
        set(tsr_exec tessaro)
    endif()
    file(READ "${tsr_desktop_template}" tsr_desktop)
    string(REPLACE "%TESSARO_EXEC%" "${tsr_exec}" tsr_desktop "${tsr_desktop}")
    set(tsr_desktop_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/tessaro.desktop")
    message(STATUS "Installing: ${tsr_desktop_file}")
    file(WRITE "${tsr_desktop_file}" "${tsr_desktop}")
]])
