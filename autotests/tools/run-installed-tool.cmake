# Installs the build into a scratch prefix, moves the prefix elsewhere and runs
# the tool from there, with no library path set: it must find its own library
# through its relative run path.
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
    execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed (${rc}): ${ARGV}\n${out}${err}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/installed)
file(RENAME ${WORK_DIR}/installed ${WORK_DIR}/moved)
set(tool ${WORK_DIR}/moved/${BINDIR}/${TOOL_NAME})
if(NOT EXISTS ${tool})
    message(FATAL_ERROR "not installed as ${BINDIR}/${TOOL_NAME}")
endif()
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{DYLD_LIBRARY_PATH})
run(${tool} --version)
if(NOT output MATCHES "^velmora [0-9]")
    message(FATAL_ERROR "unexpected version output: ${output}")
endif()
run(${tool} check --tz Europe/Berlin ${EXAMPLE})
if(NOT output MATCHES "VEVENT")
    message(FATAL_ERROR "unexpected check output: ${output}")
endif()
