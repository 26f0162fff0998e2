# Runs the built tool for its manual page and completion scripts, which it
# makes from its own help texts and option tables. TOOL is the tool, OUT the
# folder for <name>.1, <name>.bash and _<name>.
get_filename_component(name ${TOOL} NAME_WE)
file(MAKE_DIRECTORY ${OUT})
foreach(job "--help-man;${name}.1" "completion;bash;${name}.bash" "completion;zsh;_${name}")
    list(GET job -1 file)
    list(REMOVE_AT job -1)
    execute_process(COMMAND ${TOOL} ${job} OUTPUT_FILE ${OUT}/${file}.new
        RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${TOOL} ${job} failed (${rc}): ${err}")
    endif()
    # Only a changed text touches the file, so nothing that depends on it reruns.
    execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}/${file}.new ${OUT}/${file})
    file(REMOVE ${OUT}/${file}.new)
endforeach()
