# The output benchmark drives ncurses beside the terminal layer.
find_library(BENCH_NCURSESW_LIBRARY NAMES ncursesw REQUIRED)
add_executable(bench_output_bytes ${CMAKE_CURRENT_SOURCE_DIR}/output_bytes.cpp)
target_include_directories(bench_output_bytes PRIVATE ${TERM_INCLUDE_DIR})
target_link_libraries(bench_output_bytes PRIVATE passwrd1_screens passwrd1_access passwrd1_console ${BENCH_NCURSESW_LIBRARY})
