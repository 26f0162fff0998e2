# Prints Doxygen's warnings and fails when there are any, so that an
# undocumented public member breaks the docs target.
file(READ ${WARNINGS} text)
string(STRIP "${text}" text)
if(NOT text STREQUAL "")
    message("${text}")
    message(FATAL_ERROR "The API reference has warnings (above)")
endif()
