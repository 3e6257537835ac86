# emu.idle_hours_per_second: virtual hours per wall second of an idling image
# with a 1 Hz tick handler that reads the RTC (idlebench.elf).
add_executable(bench_idle ${CMAKE_CURRENT_LIST_DIR}/idle_bench.cpp)
target_link_libraries(bench_idle PRIVATE emu_board)
target_compile_definitions(bench_idle PRIVATE FW_OUT_DIR="${FW_OUT_DIR}")
add_dependencies(bench_idle firmware)
