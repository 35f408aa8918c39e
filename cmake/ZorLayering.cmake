# What the layering check (tests/layering/check_layers.cmake) reads from the build: every target
# of the project as CMake holds it once the whole tree is configured, so that a link added to a
# library anywhere (an appended target_link_libraries, a link through an alias or a generator
# expression, a source or an include directory taken from another folder) is seen as the build
# sees it, not as one call in a CMakeLists.txt spells it. Included by the top CMakeLists.txt,
# after ZorTargets.cmake; the list is written when the top directory has been read to its end, to
# ${PROJECT_BINARY_DIR}/layering/targets.cmake.
#
# With ZOR_SHARED_LAYERS every zor_library is a shared library that must find each symbol it uses
# in the libraries it links (-z defs), and the target zor_libraries builds them all: a library
# that calls up the layers through a bare declaration links as a static library, since the
# program's link finds the function, but fails here; and no library may leave weak a symbol that
# another defines (check_layer_symbols.cmake).

set(_zor_layering_dir ${CMAKE_CURRENT_LIST_DIR})
option(ZOR_SHARED_LAYERS "Build each library as a shared library that resolves all its symbols" OFF)

# The targets a link item names: the item itself when it is a target (an alias stands for the
# target it names), a library named by -l or by its file, and every target named inside a
# generator expression.
function(_zor_linked_targets out)
    set(found)
    foreach(item IN LISTS ARGN)
        if(item MATCHES "\\$<")
            string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${item}")
        elseif(item MATCHES "^-l(.+)$")
            set(names ${CMAKE_MATCH_1})
        elseif(item MATCHES "(^|/)lib([^/]+)\\.(a|so)(\\.[0-9.]*)?$")
            set(names ${CMAKE_MATCH_2})
        else()
            set(names ${item})
        endif()
        foreach(name IN LISTS names)
            if(TARGET ${name})
                get_target_property(aliased ${name} ALIASED_TARGET)
                if(aliased)
                    set(name ${aliased})
                endif()
                list(APPEND found ${name})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES found)
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every directory of the build below dir, dir first.
function(_zor_directories dir out)
    set(all ${dir})
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirectories)
        _zor_directories(${sub} below)
        list(APPEND all ${below})
    endforeach()
    set(${out} ${all} PARENT_SCOPE)
endfunction()

function(_zor_write_layering_manifest)
    get_property(made_by_zor_library GLOBAL PROPERTY ZOR_LIBRARIES)
    set(manifest ${PROJECT_BINARY_DIR}/layering/targets.cmake)
    set(text "# Written by cmake/ZorLayering.cmake: every target of the build, for the layering check.\n")
    string(APPEND text "set(zor_source_dir [==[${PROJECT_SOURCE_DIR}]==])\n")
    set(index 0)
    set(libraries)
    _zor_directories(${PROJECT_SOURCE_DIR} directories)
    foreach(dir IN LISTS directories)
        get_property(built DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        get_property(imported DIRECTORY ${dir} PROPERTY IMPORTED_TARGETS)
        foreach(target IN LISTS built imported)
            # What a folder imports is found on the system; it is seen only there and below.
            if(NOT TARGET ${target})
                continue()
            endif()
            get_target_property(type ${target} TYPE)
            get_target_property(is_imported ${target} IMPORTED)
            set(links)
            set(sources)
            set(includes)
            foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES SOURCES INTERFACE_SOURCES
                             INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES
                             LINK_INTERFACE_MULTIPLICITY)
                set(${property})
                if(type STREQUAL "INTERFACE_LIBRARY" AND NOT property MATCHES "^INTERFACE_")
                    continue()
                endif()
                get_target_property(value ${target} ${property})
                if(value)
                    set(${property} ${value})
                endif()
            endforeach()
            _zor_linked_targets(links ${LINK_LIBRARIES} ${INTERFACE_LINK_LIBRARIES})
            # An object library's objects taken into a target are a link to it.
            foreach(source IN LISTS SOURCES INTERFACE_SOURCES)
                if(source MATCHES "\\$<TARGET_OBJECTS:([^>]+)>")
                    _zor_linked_targets(objects ${CMAKE_MATCH_1})
                    list(APPEND links ${objects})
                elseif(NOT source MATCHES "\\$<")
                    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${dir})
                    list(APPEND sources ${source})
                endif()
            endforeach()
            string(HEX "${target}" key)
            set(links_of_${key} ${links})
            set(made OFF)
            if(target IN_LIST made_by_zor_library)
                set(made ON)
                list(APPEND libraries ${target})
            endif()
            string(APPEND text
                "list(APPEND zor_targets [==[${target}]==])\n"
                "set(zor_target_${index}_dir [==[${dir}]==])\n"
                "set(zor_target_${index}_type ${type})\n"
                "set(zor_target_${index}_by_zor_library ${made})\n"
                "set(zor_target_${index}_imported ${is_imported})\n"
                "set(zor_target_${index}_links [==[${links}]==])\n"
                "set(zor_target_${index}_sources [==[${sources}]==])\n"
                "set(zor_target_${index}_includes [==[${INCLUDE_DIRECTORIES};${INTERFACE_INCLUDE_DIRECTORIES}]==])\n"
                "set(zor_target_${index}_multiplicity [==[${LINK_INTERFACE_MULTIPLICITY}]==])\n")
            math(EXPR index "${index} + 1")
        endforeach()
    endforeach()
    file(WRITE ${manifest} "${text}")

    # The shared libraries, each with the libraries the targets above show it linking; once they
    # are built, none may need another library or reach one through a weak symbol.
    if(ZOR_SHARED_LAYERS)
        set(files "")
        foreach(library IN LISTS libraries)
            string(APPEND files "$<TARGET_FILE:${library}>")
            set(pending ${library})
            set(seen "")
            while(pending)
                list(POP_FRONT pending next)
                if(NOT next IN_LIST seen)
                    list(APPEND seen ${next})
                    string(HEX "${next}" key)
                    list(APPEND pending ${links_of_${key}})
                    if(next IN_LIST libraries AND NOT next STREQUAL library)
                        string(APPEND files "|$<TARGET_FILE_NAME:${next}>")
                    endif()
                endif()
            endwhile()
            string(APPEND files "\n")
        endforeach()
        set(listed ${PROJECT_BINARY_DIR}/layering/libraries.txt)
        file(GENERATE OUTPUT ${listed} CONTENT "${files}")
        add_custom_target(zor_libraries
            COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP} -DLIBRARIES=${listed}
                    -P ${_zor_layering_dir}/check_layer_symbols.cmake
            COMMENT "Checking the symbols between the libraries" VERBATIM)
    else()
        add_custom_target(zor_libraries)
    endif()
    if(libraries)
        add_dependencies(zor_libraries ${libraries})
    endif()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _zor_write_layering_manifest)
