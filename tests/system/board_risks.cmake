# Board risks end to end: each provoked alone by a case of risks.elf (and a case
# that does the same things safely), and today's clock reporting only the ones
# it keeps by design (board_risks.allow).
find_program(RISKS_NM arm-none-eabi-nm REQUIRED)
# case number, risk, the function whose instructions raise it
foreach(c "0;none;-" "1;gpio-function-read;case_gpio" "2;rtc-write-disabled;case_rtc_write"
          "3;rtc-read-disabled;case_rtc_read" "4;codec-no-clock;l3_byte" "5;l3-timing;l3_byte"
          "6;l3-no-halt;l3_byte" "7;uart-baud;uart_send" "8;pll-limits;case_pll" "9;pll-lock-time;case_pll_lock")
  list(GET c 0 n)
  list(GET c 1 risk)
  list(GET c 2 fn)
  if(risk STREQUAL "none")
    set(name board_risk_none)
  else()
    set(name board_risk_${risk})
  endif()
  add_test(NAME ${name}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/board_risks.sh" case $<TARGET_FILE:s3cev40>
            "${FW_OUT_DIR}/risks.elf" "${RISKS_NM}" ${n} ${risk} ${fn})
  set_tests_properties(${name} PROPERTIES TIMEOUT 60 LABELS system)
endforeach()
add_test(NAME board_risks_clock
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/board_risks.sh" clock $<TARGET_FILE:s3cev40>
          "${FW_OUT_DIR}/despertador.elf" "${CMAKE_CURRENT_SOURCE_DIR}/board_risks.allow")
set_tests_properties(board_risks_clock PROPERTIES TIMEOUT 120 LABELS system)
