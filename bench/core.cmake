# bench_cpu: the ARMv4T core's speed (emu.mips), and unicorn's for comparison.
add_executable(bench_cpu ${CMAKE_CURRENT_LIST_DIR}/bench_cpu.cpp)
target_link_libraries(bench_cpu PRIVATE emu_core PkgConfig::UNICORN)
