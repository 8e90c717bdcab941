# Draws the title screen and first box with ncurses, for the byte count.
find_library(BENCH_NCURSESW_LIBRARY NAMES ncursesw REQUIRED)
add_executable(bench_ncurses_screen ${CMAKE_CURRENT_SOURCE_DIR}/ncurses_screen.cpp)
target_link_libraries(bench_ncurses_screen PRIVATE passwrd1_screens passwrd1_access passwrd1_console ${BENCH_NCURSESW_LIBRARY})
