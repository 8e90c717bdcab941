# The tone benchmark reaches into the tone's internals, which name the sound
# library's types.
add_executable(bench_tone_cpu ${CMAKE_CURRENT_SOURCE_DIR}/tone_cpu.cpp)
target_include_directories(bench_tone_cpu PRIVATE ${ALSA_INCLUDE_DIR})
target_link_libraries(bench_tone_cpu PRIVATE passwrd1_console)
