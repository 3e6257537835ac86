# The clock end to end: each scenario runs the clock image and checks its
# console, RTC, screens (against the font and the layout) and everything it says
# and plays (against the synthesiser's slots for each phrase).
set(APP_SCENARIOS startup startup_cut main prog alarm)
foreach(s ${APP_SCENARIOS})
  add_test(NAME app_${s}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/app_run.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/despertador.elf"
            $<TARGET_FILE:app_phrase_slots> "${REPO_ROOT}/firmware/BSP/src/font8x16_glyphs.inc"
            "${ASSETS_DIR}/welcome.bmp" "${CMAKE_CURRENT_SOURCE_DIR}/app_${s}.scn"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  set_tests_properties(app_${s} PROPERTIES TIMEOUT 300 LABELS system)
endforeach()
