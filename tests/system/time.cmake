# The time-keeping drivers and models together (timetest.elf), the RTC's
# power-up date option, and idle fast-forward against --no-skip.
system_test(time_drivers SCRIPT time.scn IMAGE timetest.elf)
system_test(time_rtc_option SCRIPT time_rtc.scn IMAGE timetest.elf ARGS --rtc 2024-02-29T23:59:58)
add_test(NAME time_skip_equivalence
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/time_skip.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/timetest.elf"
          "${CMAKE_CURRENT_SOURCE_DIR}/time.scn" "${CMAKE_BINARY_DIR}/time_skip")
set_tests_properties(time_skip_equivalence PROPERTIES TIMEOUT 300 LABELS system)
add_test(NAME time_errors
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/time_errors.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/timetest.elf"
          "${CMAKE_BINARY_DIR}/time_errors")
set_tests_properties(time_errors PROPERTIES TIMEOUT 60 LABELS system)
