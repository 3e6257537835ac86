# The time-keeping drivers and models together (timetest.elf), the RTC's
# power-up date option, and fast-forward against --no-skip: the time test, the
# clock speaking and the clock touched every second.
system_test(time_drivers SCRIPT time.scn IMAGE timetest.elf)
system_test(time_rtc_option SCRIPT time_rtc.scn IMAGE timetest.elf ARGS --rtc 2024-02-29T23:59:58)
add_test(NAME time_skip_equivalence
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/time_skip.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/timetest.elf"
          "${CMAKE_CURRENT_SOURCE_DIR}/time.scn" "${CMAKE_BINARY_DIR}/time_skip")
set_tests_properties(time_skip_equivalence PROPERTIES TIMEOUT 300 LABELS system)
add_test(NAME time_skip_speaking
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/time_skip.sh" --batched $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/despertador.elf"
          "${CMAKE_CURRENT_SOURCE_DIR}/time_skip_speak.scn" "${CMAKE_BINARY_DIR}/time_skip_speak"
          "\"fn\":\"iis_playwawFile\"" --touch-x 30,987 --touch-y 30,986 --trace-call iis_playwawFile)
add_test(NAME time_skip_touching
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/time_skip.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/despertador.elf"
          "${CMAKE_CURRENT_SOURCE_DIR}/time_skip_touch.scn" "${CMAKE_BINARY_DIR}/time_skip_touch"
          "\"ev\":\"touch.release\"" --touch-x 30,987 --touch-y 30,986)
set_tests_properties(time_skip_speaking time_skip_touching PROPERTIES TIMEOUT 300 LABELS system)
add_test(NAME time_errors
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/time_errors.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/timetest.elf"
          "${CMAKE_BINARY_DIR}/time_errors")
set_tests_properties(time_errors PROPERTIES TIMEOUT 60 LABELS system)
add_test(NAME time_speed_report
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/time_speed_report.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/timetest.elf"
          "${CMAKE_BINARY_DIR}/time_speed_report")
set_tests_properties(time_speed_report PROPERTIES TIMEOUT 60 LABELS system)
