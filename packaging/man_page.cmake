# Writes a man page from a program's --help with help2man, leaving out the "Dieser Aufruf:" part,
# which names the folders of the machine the page was made on. The help texts are German UTF-8:
# help2man reads them in a UTF-8 locale (in the C locale every umlaut turns into "??") and names
# the sections in German where the de_DE.UTF-8 locale is installed (English headings otherwise).
#   cmake -DHELP2MAN=... -DPROGRAM=... -DVERSION=... -DSUMMARY=... -DOUTPUT=... -P man_page.cmake
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 LANGUAGE=
            ${HELP2MAN} --no-info --locale=de_DE.UTF-8 --version-string=${VERSION}
            --name=${SUMMARY} --section=1 ${PROGRAM}
    OUTPUT_VARIABLE page
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
string(FIND "${page}" "\nDieser Aufruf:" cut)
if(cut GREATER -1)
    string(SUBSTRING "${page}" 0 ${cut} page)
    string(APPEND page "\n")
endif()
file(WRITE ${OUTPUT} "${page}")
