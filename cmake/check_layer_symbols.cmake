# Run by the target zor_libraries of the build of shared libraries (ZorLayering.cmake), once they
# are built: `cmake -DNM=<nm> -DOBJDUMP=<objdump> -DLIBRARIES=<list> -P ...`, the list naming one
# library a line, followed by the names of the libraries the configured build shows it linking,
# each after a |. A library may need only those: one it needs beside them was linked by a way the
# layering check cannot read. And -z defs makes each library find every symbol it uses in the
# libraries it links, but a symbol declared weak may stay unresolved there and still be found in
# the program's link: so no library may leave weak a symbol that another library defines (the
# weak symbols the toolchain itself leaves are defined by none of them).
cmake_policy(VERSION 3.20)
file(STRINGS ${LIBRARIES} lines)
set(libraries "")
set(names "")
foreach(line IN LISTS lines)
    string(REPLACE "|" ";" shown "${line}")
    list(POP_FRONT shown library)
    get_filename_component(name ${library} NAME)
    list(APPEND libraries ${library})
    list(APPEND names ${name})
    set(shown_${name} ${shown})
endforeach()

function(symbols library kind out)
    execute_process(COMMAND ${NM} -D ${kind} ${library} RESULT_VARIABLE failed
                    OUTPUT_VARIABLE listing ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "${NM} cannot read ${library}: ${error}")
    endif()
    set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# Every symbol some library defines, one a line between newlines, with the library's name.
set(defined "\n")
foreach(library IN LISTS libraries)
    get_filename_component(name ${library} NAME)
    symbols(${library} --defined-only listing)
    string(REGEX REPLACE "[^\n]* [A-Za-z] ([^ @\n]+)[^\n]*" "\\1 ${name}" listing "${listing}")
    string(APPEND defined "${listing}\n")
endforeach()

set(faults "")
foreach(library IN LISTS libraries)
    get_filename_component(name ${library} NAME)
    execute_process(COMMAND ${OBJDUMP} -p ${library} RESULT_VARIABLE failed
                    OUTPUT_VARIABLE headers ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "${OBJDUMP} cannot read ${library}: ${error}")
    endif()
    string(REGEX MATCHALL "NEEDED +[^ \n]+" needed "${headers}")
    foreach(other IN LISTS needed)
        string(REGEX REPLACE "^NEEDED +" "" other "${other}")
        if(other IN_LIST names AND NOT other IN_LIST shown_${name} AND NOT other STREQUAL name)
            list(APPEND faults "${name} needs ${other}, which the build does not show it linking")
        endif()
    endforeach()

    symbols(${library} --undefined-only listing)
    string(REGEX MATCHALL "[ \t][wv] [^ @\n]+" weak "${listing}")
    foreach(symbol IN LISTS weak)
        string(REGEX REPLACE "^[ \t][wv] " "" symbol "${symbol}")
        string(FIND "${defined}" "\n${symbol} " at)
        if(at GREATER_EQUAL 0)
            string(LENGTH "\n${symbol} " length)
            math(EXPR at "${at} + ${length}")
            string(SUBSTRING "${defined}" ${at} 256 owner)
            string(REGEX MATCH "^[^\n]+" owner "${owner}")
            execute_process(COMMAND c++filt ${symbol} OUTPUT_VARIABLE readable
                            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            if(NOT readable)
                set(readable ${symbol})
            endif()
            list(APPEND faults "${name} leaves ${readable} weak, which ${owner} defines: a call between libraries is declared as it is, so that the link holds it")
        endif()
    endforeach()
endforeach()
if(faults)
    string(REPLACE ";" "\n  " listed "${faults}")
    message(FATAL_ERROR "a library reaches another in a way the layering check does not see:\n  ${listed}")
endif()
