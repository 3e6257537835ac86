# Board support: system start-up and vectors, clock gating, console, LEDs and
# display, real-time clock, timers, ADC.
set(BSP1_DRIVERS BSP/src/power.cpp BSP/src/uart.cpp BSP/src/leds.cpp BSP/src/segs.cpp
  BSP/src/system.cpp)

fw_host_test(bsp1_console_test SOURCES bsp1_console_test.cpp FIRMWARE ${BSP1_DRIVERS})
