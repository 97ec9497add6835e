# The viewer's desktop entry claims the log's own file type and nothing else, and that type is
# defined by the shipped shared-mime-info file with the .log glob and the start line as magic;
# with update-mime-database at hand, the file must also build a database holding the type.
file(READ ${DESKTOP} desktop)
string(REGEX MATCH "\nMimeType=[^\n]*" claimed "${desktop}")
if(NOT claimed STREQUAL "\nMimeType=application/x-quendar-log;")
    message(FATAL_ERROR "desktop entry claims '${claimed}'")
endif()
file(READ ${MIME_XML} xml)
foreach(part
        "type=\"application/x-quendar-log\""
        "pattern=\"*.log\""
        "value=\"Tavrilo Start der Messwert-Speicherung: \"")
    string(FIND "${xml}" "${part}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "mime file lacks ${part}")
    endif()
endforeach()
find_program(UPDATE_MIME update-mime-database)
if(UPDATE_MIME)
    set(db ${WORK}/mime)
    file(REMOVE_RECURSE ${db})
    file(MAKE_DIRECTORY ${db}/packages)
    configure_file(${MIME_XML} ${db}/packages/quendar.xml COPYONLY)
    execute_process(COMMAND ${UPDATE_MIME} ${db} RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT EXISTS ${db}/application/x-quendar-log.xml OR err MATCHES "rror")
        message(FATAL_ERROR "update-mime-database: ${rc} ${err}")
    endif()
endif()
