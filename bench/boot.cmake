# emu.boot_mips: emulated instructions per wall second over the clock's boot to
# the end of its banner.
add_executable(bench_boot ${CMAKE_CURRENT_LIST_DIR}/boot_bench.cpp)
target_link_libraries(bench_boot PRIVATE emu_board)
target_compile_definitions(bench_boot PRIVATE FW_OUT_DIR="${FW_OUT_DIR}")
add_dependencies(bench_boot firmware)
