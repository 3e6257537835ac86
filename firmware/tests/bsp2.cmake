# Display, touch and sound drivers, against stand-ins of the modules they call.
fw_host_test(bsp2_display_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bsp2_lcd_test.cpp ${CMAKE_CURRENT_LIST_DIR}/bsp2_fakes.cpp
  FIRMWARE BSP/src/lcd.cpp BSP/src/font8x16.cpp)
fw_host_test(bsp2_touch_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bsp2_ts_test.cpp ${CMAKE_CURRENT_LIST_DIR}/bsp2_fakes.cpp
  FIRMWARE BSP/src/ts.cpp BSP/src/lcd.cpp BSP/src/font8x16.cpp)
fw_host_test(bsp2_sound_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bsp2_sound_test.cpp ${CMAKE_CURRENT_LIST_DIR}/bsp2_fakes.cpp
  FIRMWARE BSP/src/iis.cpp BSP/src/dma.cpp BSP/src/l3.cpp BSP/src/uda1341ts.cpp)
