# Board support: system start-up and vectors, clock gating, console, LEDs and
# display, real-time clock, timers, ADC.
set(BSP1_DRIVERS BSP/src/power.cpp BSP/src/uart.cpp BSP/src/leds.cpp BSP/src/segs.cpp
  BSP/src/system.cpp)

fw_host_test(bsp1_console_test SOURCES bsp1_console_test.cpp FIRMWARE ${BSP1_DRIVERS})
fw_host_test(bsp1_system_test SOURCES bsp1_system_test.cpp FIRMWARE ${BSP1_DRIVERS})
# A toolchain version of our choosing, so the banner's text is known.
target_compile_definitions(bsp1_system_test PRIVATE FW_COMPILER_VERSION="4.5.2")
fw_host_test(bsp1_indicators_test SOURCES bsp1_indicators_test.cpp FIRMWARE BSP/src/power.cpp BSP/src/leds.cpp
  BSP/src/segs.cpp)
fw_host_test(bsp1_rtc_test SOURCES bsp1_rtc_test.cpp FIRMWARE ${BSP1_DRIVERS} BSP/src/rtc.cpp)
fw_host_test(bsp1_timers_test SOURCES bsp1_timers_test.cpp FIRMWARE ${BSP1_DRIVERS} BSP/src/timers.cpp
  BSP/src/adc.cpp)
