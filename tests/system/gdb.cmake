# The GDB stub, driven by a real gdb-multiarch against the clock.
add_test(NAME gdb_touch
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/gdb.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/despertador.elf")
set_tests_properties(gdb_touch PROPERTIES TIMEOUT 120 LABELS system)
# The JTAG load path: scripts/board-load.gdb, unchanged but for its port, loads
# and starts the clock in an empty board over the stub's monitor commands.
add_test(NAME gdb_load
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/gdb_load.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/despertador.elf"
          "${ASSETS_DIR}" "${REPO_ROOT}")
set_tests_properties(gdb_load PROPERTIES TIMEOUT 180 LABELS system)
