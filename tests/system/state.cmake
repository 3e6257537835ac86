# Save states of the clock: a restored run goes on byte for byte as the
# original did (trace, console, IIS frames, the board at the end), and states
# taken mid-speech, mid-touch and at rest round-trip to the same bytes.
add_test(NAME state_restore_continues
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/state.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/despertador.elf"
          "${CMAKE_BINARY_DIR}/state_restore")
set_tests_properties(state_restore_continues PROPERTIES TIMEOUT 300 LABELS system)
