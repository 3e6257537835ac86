# The GDB stub, driven by a real gdb-multiarch against the clock.
add_test(NAME gdb_touch
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/gdb.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/despertador.elf")
set_tests_properties(gdb_touch PROPERTIES TIMEOUT 120 LABELS system)
