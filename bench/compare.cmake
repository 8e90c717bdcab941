# The side-by-side driver: runs passwrd1 and its peers in pseudo-terminals
# with the tests' support, and the password check beside stock libsodium's.
add_executable(bench_compare ${CMAKE_CURRENT_SOURCE_DIR}/compare.cpp)
target_link_libraries(bench_compare PRIVATE passwrd1_test_support)
target_compile_definitions(bench_compare PRIVATE
  BENCH_PASSWRD1="$<TARGET_FILE:passwrd1>"
  BENCH_CHECK_ONCE="$<TARGET_FILE:bench_check_once>"
  BENCH_CHECK_STOCK="$<TARGET_FILE:bench_check_stock>"
  BENCH_LIMIT="$<TARGET_FILE:bench_limit>"
  BENCH_LIMIT_TERMINFO="$<TARGET_FILE:bench_limit_terminfo>"
  BENCH_NCURSES_SCREEN="$<TARGET_FILE:bench_ncurses_screen>")
add_dependencies(bench_compare passwrd1 bench_check_once bench_check_stock bench_limit bench_limit_terminfo bench_ncurses_screen)
