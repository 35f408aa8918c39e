# The main word files S01.WRD-S16.WRD, built by zor-mkwords from data/words.txt into
# build/data/words and checked for order and form as part of the build.
set(ZOR_WORD_FILES_DIR ${PROJECT_BINARY_DIR}/data/words)
set(zor_word_files)
foreach(n 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16)
    list(APPEND zor_word_files ${ZOR_WORD_FILES_DIR}/S${n}.WRD)
endforeach()
add_custom_command(
    OUTPUT ${zor_word_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZOR_WORD_FILES_DIR}
    COMMAND $<TARGET_FILE:zor-mkwords> ${PROJECT_SOURCE_DIR}/data/words.txt ${ZOR_WORD_FILES_DIR}
    COMMAND $<TARGET_FILE:zor-mkwords> --check ${ZOR_WORD_FILES_DIR}
    DEPENDS zor-mkwords ${PROJECT_SOURCE_DIR}/data/words.txt
    COMMENT "Building the main word files"
    VERBATIM)
add_custom_target(zor_word_files ALL DEPENDS ${zor_word_files})
