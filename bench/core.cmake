# bench_cpu: the ARMv4T core's speed (emu.mips), and unicorn's for comparison.
add_executable(bench_cpu ${CMAKE_CURRENT_LIST_DIR}/bench_cpu.cpp)
target_link_libraries(bench_cpu PRIVATE emu_core PkgConfig::UNICORN)
# cpu-bench: bench_cpu's loop on the core alone; bench/web.sh runs it beside the
# WebAssembly build's own (web.mips_ratio).
add_executable(cpu-bench ${CMAKE_CURRENT_LIST_DIR}/cpu_loop_main.cpp)
target_link_libraries(cpu-bench PRIVATE emu_core)
