# Model tests of the time-keeping blocks: RTC, PWM timers, ADC.
emu_test(time_models_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/time_rtc_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_timers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_adc_test.cpp)
