# Model tests of the time-keeping blocks (RTC, PWM timers, ADC) and of idle
# fast-forward.
emu_test(time_models_test LAYER emu_models SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/time_rtc_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_timers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_adc_test.cpp)
emu_test(time_fastforward_test LAYER emu_board SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_fastforward_test.cpp)
add_dependencies(time_fastforward_test firmware)
