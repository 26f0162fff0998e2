# Checks the include rules between the folders of src/ against the table of
# subsystems in docs/ARCHITECTURE.md, run as a CTest with
#   cmake -DSOURCE_DIR=<project> -P check_include_rules.cmake
#
# The table lists the folders bottom-up; a file may include the headers of its
# own folder and of the folders listed before it, never of those after it.
# Headers are found by name: <Velmora/name.h> and "name_p.h" both name a file
# in one folder of src/ (the generated export and version headers belong to
# global/). libical's headers may appear only in icalendar/ and vcalendar/.
# Every violation is printed as "file:line: text", and any fails the test.

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# The folders in the order of the table: rows that open with a `folder/` cell.
file(STRINGS "${SOURCE_DIR}/docs/ARCHITECTURE.md" rows REGEX "^\\| `[a-z]+/` \\|")
set(folders "")
foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\\| `([a-z]+)/` \\|.*" "\\1" folder "${row}")
    list(APPEND folders "${folder}")
endforeach()
list(LENGTH folders folderCount)
if(folderCount LESS 2)
    message(FATAL_ERROR "No table of folders found in docs/ARCHITECTURE.md")
endif()

# Every folder of src/ is in the table, so that none escapes the check.
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*")
set(failures "")
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${SOURCE_DIR}/src/${entry}" AND NOT entry STREQUAL "include")
        list(FIND folders "${entry}" rank)
        if(rank EQUAL -1)
            list(APPEND failures "src/${entry}/: folder missing from the table in docs/ARCHITECTURE.md")
        endif()
    endif()
endforeach()

# Which folder holds each header.
set(generatedHeaders velmora_export.h velmora_version.h)
foreach(header IN LISTS generatedHeaders)
    set("owner_${header}" global)
endforeach()
foreach(folder IN LISTS folders)
    file(GLOB headers RELATIVE "${SOURCE_DIR}/src/${folder}" "${SOURCE_DIR}/src/${folder}/*.h"
                                                        "${SOURCE_DIR}/src/${folder}/*.h.in")
    foreach(header IN LISTS headers)
        string(REGEX REPLACE "\\.in$" "" header "${header}")
        set("owner_${header}" "${folder}")
    endforeach()
endforeach()

foreach(folder IN LISTS folders)
    list(FIND folders "${folder}" ownRank)
    file(GLOB sources "${SOURCE_DIR}/src/${folder}/*.h" "${SOURCE_DIR}/src/${folder}/*.cpp"
                      "${SOURCE_DIR}/src/${folder}/*.h.in")
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        file(STRINGS "${source}" lines)
        set(lineNumber 0)
        foreach(line IN LISTS lines)
            math(EXPR lineNumber "${lineNumber} + 1")
            if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
                continue()
            endif()
            set(included "${CMAKE_MATCH_1}")
            if(included MATCHES "^libical/|^ical[a-z]*\\.h$")
                if(NOT folder STREQUAL "icalendar" AND NOT folder STREQUAL "vcalendar")
                    list(APPEND failures "${shown}:${lineNumber}: ${line} (libical outside icalendar/ and vcalendar/)")
                endif()
                continue()
            endif()
            if(included MATCHES "^Velmora/(.+)$")
                set(name "${CMAKE_MATCH_1}")
            elseif(included MATCHES "/")
                continue() # another library's header
            else()
                set(name "${included}")
            endif()
            if(NOT DEFINED "owner_${name}")
                if(included MATCHES "^Velmora/" OR included MATCHES "_p\\.h$")
                    list(APPEND failures "${shown}:${lineNumber}: ${line} (no such header in src/)")
                endif()
                continue() # Qt, the standard library, or a generated file such as a moc
            endif()
            set(owner "${owner_${name}}")
            list(FIND folders "${owner}" rank)
            if(rank GREATER ownRank)
                list(APPEND failures "${shown}:${lineNumber}: ${line} (${folder}/ may not include ${owner}/)")
            endif()
        endforeach()
    endforeach()
endforeach()

if(failures)
    list(LENGTH failures count)
    foreach(failure IN LISTS failures)
        message("${failure}")
    endforeach()
    message(FATAL_ERROR "${count} include(s) break the rules of docs/ARCHITECTURE.md")
endif()
message(STATUS "Includes follow the order of ${folderCount} folders in docs/ARCHITECTURE.md")
