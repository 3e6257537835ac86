# Display and touch through the firmware in the emulator (tstest.elf): the
# calibration dialogue step by step with snapshots, then the wallpaper and the
# accuracy of ts_getpos across the screen.
system_test(display_calibration SCRIPT display_calibration.scn IMAGE tstest.elf ARGS ${CLOCK_BOARD_RISKS})
add_test(NAME display_touch
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/display_touch.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/tstest.elf"
          "${ASSETS_DIR}/welcome.bmp")
set_tests_properties(display_touch PROPERTIES TIMEOUT 300 LABELS system)
