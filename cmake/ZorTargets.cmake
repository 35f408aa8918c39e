# Helpers shared by the subsystem folders: compile options, tests, fuzzers and benchmarks.

# A library of a subsystem folder: static, or with ZOR_SHARED_LAYERS (cmake/ZorLayering.cmake)
# shared and bound to find every symbol it uses in the libraries it links.
function(zor_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    if(ZOR_SHARED_LAYERS)
        add_library(${name} SHARED ${ARG_SOURCES})
        target_link_options(${name} PRIVATE LINKER:-z,defs)
    else()
        add_library(${name} STATIC ${ARG_SOURCES})
    endif()
    set_property(GLOBAL APPEND PROPERTY ZOR_LIBRARIES ${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC zor_options ${ARG_LINKS})
endfunction()

function(zor_executable name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE zor_options ${ARG_LINKS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# A GoogleTest executable registered with CTest, one test per case.
function(zor_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;LABELS" ${ARGN})
    if(ZOR_FUZZ)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE zor_options ${ARG_LINKS} GTest::gtest GTest::gmock
                                          GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    # Tests find the sources and the built programs through these two definitions.
    target_compile_definitions(${name} PRIVATE ZOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               ZOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set(label unit)
    if(ARG_LABELS)
        set(label ${ARG_LABELS})
    endif()
    # Drivers started by tests caption nothing unless a test names a model: loading a speech model
    # for every driver would cost each test its time and memory.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label}
                         ENVIRONMENT ZOR_CAPTIONS_MODEL=${PROJECT_BINARY_DIR}/tests/no-captions-model)
endfunction()

# An end-to-end test of the real programs: a zor_test labelled e2e, built after the programs and
# files it needs (NEEDS; those the build does not have are skipped).
function(zor_e2e_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;NEEDS" ${ARGN})
    zor_test(${name} SOURCES ${ARG_SOURCES} LINKS ${ARG_LINKS} LABELS e2e)
    foreach(needed ${ARG_NEEDS})
        if(TARGET ${name} AND TARGET ${needed})
            add_dependencies(${name} ${needed})
        endif()
    endforeach()
endfunction()

# A libFuzzer target. With ZOR_FUZZ (clang) it is built as a real fuzzer and run for a bounded
# time by CTest; otherwise it is built against a small driver that replays its seed corpus, so
# the target keeps compiling and its seeds keep passing in every build.
add_custom_target(zor_fuzzers)
function(zor_fuzzer name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE zor_options ${ARG_LINKS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    set(corpus_args)
    if(ARG_CORPUS)
        set(corpus_args ${ARG_CORPUS})
    endif()
    if(ZOR_FUZZ)
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        add_dependencies(zor_fuzzers ${name})
        # make fuzz finds each fuzzer's corpus in the repository through this list.
        file(APPEND ${PROJECT_BINARY_DIR}/fuzz/corpora.txt "${name} ${ARG_CORPUS}\n")
        set(work ${PROJECT_BINARY_DIR}/fuzz/${name}.corpus)
        file(MAKE_DIRECTORY ${work})
        add_test(NAME fuzz_${name}
                 COMMAND $<TARGET_FILE:${name}> -max_total_time=${ZOR_FUZZ_SECONDS}
                         -rss_limit_mb=2048 -timeout=10 ${work} ${corpus_args})
        set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz)
    else()
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz_replay_main.cpp)
        if(ARG_CORPUS)
            add_test(NAME replay_${name} COMMAND $<TARGET_FILE:${name}> ${corpus_args})
            set_tests_properties(replay_${name} PROPERTIES LABELS unit)
        endif()
    endif()
endfunction()
