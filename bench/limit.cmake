# The floor program links nothing of the project, so that its start-up is
# only what any program pays.
add_executable(bench_limit ${CMAKE_CURRENT_SOURCE_DIR}/limit.cpp)
