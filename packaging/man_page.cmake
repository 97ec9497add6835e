# Writes a man page from a program's --help with help2man, leaving out the "This run:" part,
# which names the folders of the machine the page was made on.
#   cmake -DHELP2MAN=... -DPROGRAM=... -DVERSION=... -DSUMMARY=... -DOUTPUT=... -P man_page.cmake
execute_process(
    COMMAND ${HELP2MAN} --no-info --version-string=${VERSION} --name=${SUMMARY} --section=1
            ${PROGRAM}
    OUTPUT_VARIABLE page
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
string(FIND "${page}" "\nThis run:" cut)
if(cut GREATER -1)
    string(SUBSTRING "${page}" 0 ${cut} page)
    string(APPEND page "\n")
endif()
file(WRITE ${OUTPUT} "${page}")
