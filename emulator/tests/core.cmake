# The ARMv4T core: differential streams against unicorn, exception/mode and cycle tables,
# the decoded-instruction cache against single steps.
emu_test(core_diff_test LAYER emu_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_diff_test.cpp ${CMAKE_CURRENT_LIST_DIR}/core_diff.cpp
         LIBS PkgConfig::UNICORN)
emu_test(core_test LAYER emu_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_test.cpp)
emu_test(core_bus_test LAYER emu_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_bus_test.cpp)
emu_test(core_cache_test LAYER emu_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_cache_test.cpp)
# The files a run reads: bounded reads, the ELF symbol table's lookups.
emu_test(core_files_test LAYER emu_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_files_test.cpp)
# Save states' bytes and the scheduler's part of them.
emu_test(core_state_test LAYER emu_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_state_test.cpp)
# The polled playback loop's recogniser: the firmware's layout and the variants it refuses.
emu_test(core_playback_test LAYER emu_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_playback_test.cpp)
add_dependencies(core_playback_test firmware)
