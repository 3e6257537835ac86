# The clock end to end: each scenario runs the clock image and checks its
# console, RTC, screens (against the font and the layout) and everything it says
# and plays (against the synthesiser's slots for each phrase), with the checker
# built from the firmware's sources (check.cmake).
function(app_test name scenario)
  add_test(NAME ${name}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/app_run.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/despertador.elf"
            $<TARGET_FILE:system_check> "${ASSETS_DIR}/welcome.bmp" "${CMAKE_CURRENT_SOURCE_DIR}/${scenario}"
            ${CLOCK_BOARD_RISKS} ${ARGN}
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS system)
endfunction()

foreach(s startup startup_cut main prog alarm tick)
  app_test(app_${s} app_${s}.scn)
endforeach()

# An alarm saved after its time rings the next day, across the month and year ends.
app_test(app_tomorrow_leap app_tomorrow.scn "@TYPED=28\\n2\\n24" "@TODAY=28 February of year 24"
  "@TOMORROW=29 February" "@TOMORROW_RTC=24-02-29")
app_test(app_tomorrow_common app_tomorrow.scn "@TYPED=28\\n2\\n25" "@TODAY=28 February of year 25"
  "@TOMORROW=1 March" "@TOMORROW_RTC=25-03-01")
app_test(app_tomorrow_century app_tomorrow.scn "@TYPED=31\\n12\\n99" "@TODAY=31 December of year 99"
  "@TOMORROW=1 January of year 00" "@TOMORROW_RTC=00-01-01")
