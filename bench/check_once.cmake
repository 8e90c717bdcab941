# One check in a process of its own: as passwrd1 makes it, linked as
# passwrd1 is, and as stock libsodium makes it.
add_executable(bench_check_once ${CMAKE_CURRENT_SOURCE_DIR}/check_once.cpp)
passwrd1_link_as_program(bench_check_once)
add_executable(bench_check_stock ${CMAKE_CURRENT_SOURCE_DIR}/check_once.cpp)
target_compile_definitions(bench_check_stock PRIVATE BENCH_STOCK)
target_link_libraries(bench_check_stock PRIVATE PkgConfig::SODIUM)
