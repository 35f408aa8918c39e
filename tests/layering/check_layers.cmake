# The layering of src/, held against the code: run as `cmake -DSOURCE_DIR=<checkout> -P
# tests/layering/check_layers.cmake`. The layers are the subsystem folders in the order in which
# the top CMakeLists.txt adds them, lowest first. A source may include headers of its own folder
# and of folders below it; a library may link to libraries of its own folder and of folders below
# it. Each include or link that runs back up is named, and the check fails. Since the order is
# one line, no include running down can close a circle between folders.
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

file(READ ${SOURCE_DIR}/CMakeLists.txt top)
string(REGEX MATCH "foreach\\(dir ([a-z_ \n]+)\\)" order "${top}")
if(NOT order)
    message(FATAL_ERROR "the list of subsystems is not found in the top CMakeLists.txt")
endif()
string(REGEX REPLACE "[ \n]+" ";" layers "${CMAKE_MATCH_1}")
list(REMOVE_ITEM layers "")

set(faults "")

# Every folder of src/ is a layer: a folder the list leaves out has no place in the order.
file(GLOB entries RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
foreach(entry ${entries})
    if(IS_DIRECTORY ${SOURCE_DIR}/src/${entry})
        list(FIND layers ${entry} at)
        if(at LESS 0)
            list(APPEND faults "src/${entry}/ is no layer: add it to the list of subsystems")
        endif()
    endif()
endforeach()

# Which folder each library of src/ belongs to.
foreach(layer ${layers})
    set(lists ${SOURCE_DIR}/src/${layer}/CMakeLists.txt)
    if(EXISTS ${lists})
        file(READ ${lists} text)
        string(REGEX MATCHALL "zor_library\\([a-z_]+" defined "${text}")
        foreach(d ${defined})
            string(REPLACE "zor_library(" "" target ${d})
            set(folder_of_${target} ${layer})
        endforeach()
    endif()
endforeach()

foreach(layer ${layers})
    list(FIND layers ${layer} own)

    # Includes.
    file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
         ${SOURCE_DIR}/src/${layer}/*.cpp ${SOURCE_DIR}/src/${layer}/*.h)
    foreach(source ${sources})
        file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
        foreach(line ${includes})
            string(REGEX MATCH "\"([^\"/]+)/" ignored "${line}")
            set(folder ${CMAKE_MATCH_1})
            list(FIND layers ${folder} at)
            if(at GREATER own)
                string(STRIP "${line}" line)
                list(APPEND faults "${source}: ${line} runs back up (${layer} stands below ${folder})")
            endif()
        endforeach()
    endforeach()

    # Links.
    set(lists ${SOURCE_DIR}/src/${layer}/CMakeLists.txt)
    if(EXISTS ${lists})
        file(READ ${lists} text)
        if(text MATCHES "LINK_INTERFACE_MULTIPLICITY")
            list(APPEND faults "src/${layer}/CMakeLists.txt: LINK_INTERFACE_MULTIPLICITY would hide a circle")
        endif()
        string(REGEX MATCHALL "zor_library\\([a-z_]+[^)]*\\)" libraries "${text}")
        foreach(library ${libraries})
            string(REGEX MATCH "zor_library\\(([a-z_]+)" ignored "${library}")
            set(target ${CMAKE_MATCH_1})
            string(REGEX MATCHALL "zor_[a-z_]+" linked "${library}")
            foreach(other ${linked})
                if(DEFINED folder_of_${other})
                    list(FIND layers ${folder_of_${other}} at)
                    if(at GREATER own)
                        list(APPEND faults "src/${layer}/CMakeLists.txt: ${target} links ${other}, which stands above it in src/${folder_of_${other}}")
                    endif()
                endif()
            endforeach()
        endforeach()
    endif()
endforeach()

if(faults)
    list(LENGTH faults count)
    string(REPLACE ";" "\n  " listed "${faults}")
    message(FATAL_ERROR "${count} against the layering (lowest first: ${layers}):\n  ${listed}")
endif()
list(LENGTH layers count)
message(STATUS "layering kept: ${count} layers, every include and link runs down")
