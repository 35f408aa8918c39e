# One case of the layering check's own test (tests/layering/CMakeLists.txt): a copy of FIXTURE in
# WORK with the slip SLIP of slips.cmake made in it, configured as the program's build is and
# checked with CHECK, and for a slip that the build must catch, built as shared libraries. The
# slip must fail with its fault; the clean copy (SLIP "clean") must pass the check and build.
cmake_policy(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/slips.cmake)
file(REMOVE_RECURSE ${WORK})
file(COPY ${FIXTURE}/ DESTINATION ${WORK}/tree)
if(NOT SLIP STREQUAL "clean")
    file(APPEND ${WORK}/tree/${slip_${SLIP}_file} "\n${slip_${SLIP}_text}\n")
endif()
if(DEFINED slip_${SLIP}_also_file)
    file(APPEND ${WORK}/tree/${slip_${SLIP}_also_file} "\n${slip_${SLIP}_also_text}\n")
endif()

function(configure build shared)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/tree -B ${WORK}/${build}
                            -DZOR_CMAKE_DIR=${CMAKE_DIR} -DZOR_SHARED_LAYERS=${shared}
                            -DCMAKE_CXX_COMPILER=${CXX}
                    RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT configured EQUAL 0)
        message(FATAL_ERROR "the fixture with ${SLIP} does not configure:\n${output}")
    endif()
endfunction()

configure(static OFF)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK}/tree
                        -DMANIFEST=${WORK}/static/layering/targets.cmake -P ${CHECK}
                RESULT_VARIABLE checked OUTPUT_VARIABLE check_output ERROR_VARIABLE check_output)
set(built 0)
set(build_output "")
if(SLIP STREQUAL "clean" OR slip_${SLIP}_build)
    configure(shared ON)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/shared --target zor_libraries
                    RESULT_VARIABLE built OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output)
endif()

if(SLIP STREQUAL "clean")
    if(NOT checked EQUAL 0 OR NOT built EQUAL 0)
        message(FATAL_ERROR "the clean fixture fails:\n${check_output}\n${build_output}")
    endif()
elseif(slip_${SLIP}_build)
    if(NOT checked EQUAL 0)
        message(FATAL_ERROR "${SLIP} should pass the check and fail the build:\n${check_output}")
    endif()
    string(FIND "${build_output}" "${slip_${SLIP}_fault}" named)
    if(built EQUAL 0 OR named LESS 0)
        message(FATAL_ERROR "${SLIP} does not fail the build with \"${slip_${SLIP}_fault}\":\n${build_output}")
    endif()
else()
    string(FIND "${check_output}" "${slip_${SLIP}_fault}" named)
    if(checked EQUAL 0 OR named LESS 0)
        message(FATAL_ERROR "${SLIP} does not fail the check with \"${slip_${SLIP}_fault}\":\n${check_output}")
    endif()
endif()
file(REMOVE_RECURSE ${WORK})
