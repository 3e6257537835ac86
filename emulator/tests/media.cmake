# Sound and display models: IIS, BDMA, codec (L3), LCD controller, touch panel, files.
emu_test(media_iis_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_iis_test.cpp)
emu_test(media_codec_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_codec_test.cpp)
emu_test(media_lcd_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_lcd_test.cpp)
emu_test(media_touch_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_touch_test.cpp)
