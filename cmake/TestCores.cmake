# Writes CTest's resource file: one pool of "cores" with as many slots as this machine lets the
# build use (its online processors, within the process's CPU affinity). Every test takes one slot,
# so the suite never runs more tests at once than there are cores, on an eight-core workstation
# and on a two-core runner alike. Run with -DOUTPUT=<file>.
execute_process(COMMAND nproc OUTPUT_VARIABLE cores OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE failed)
if(failed OR NOT cores MATCHES "^[0-9]+$" OR cores LESS 1)
    cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
endif()
# A test that needs two cores (see tsr_add_gtest) must still find them on a one-core machine.
if(cores LESS 2)
    set(cores 2)
endif()
set(text "{\n  \"version\": {\"major\": 1, \"minor\": 0},\n  \"local\": [{\"cores\": [{\"id\": \"0\", \"slots\": ${cores}}]}]\n}\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
