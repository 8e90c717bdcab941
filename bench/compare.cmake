# The side-by-side driver: runs passwrd1, dialog, the floor program and the
# ncurses drawing in a pseudo-terminal; libvterm checks what each drew.
pkg_check_modules(BENCH_VTERM REQUIRED IMPORTED_TARGET vterm)
add_executable(bench_compare ${CMAKE_CURRENT_SOURCE_DIR}/compare.cpp)
target_include_directories(bench_compare PRIVATE ${TERM_INCLUDE_DIR})
target_link_libraries(bench_compare PRIVATE passwrd1_screens passwrd1_access passwrd1_console PkgConfig::BENCH_VTERM util)
target_compile_definitions(bench_compare PRIVATE
  BENCH_PASSWRD1="$<TARGET_FILE:passwrd1>"
  BENCH_LIMIT="$<TARGET_FILE:bench_limit>"
  BENCH_NCURSES_SCREEN="$<TARGET_FILE:bench_ncurses_screen>")
add_dependencies(bench_compare passwrd1 bench_limit bench_ncurses_screen)
