# Sound and display models: IIS, BDMA, codec (L3), LCD controller, touch panel.
emu_test(media_iis_test LAYER emu_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_iis_test.cpp)
emu_test(media_codec_test LAYER emu_board SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_codec_test.cpp)
emu_test(media_lcd_test LAYER emu_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_lcd_test.cpp)
emu_test(media_touch_test LAYER emu_board SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_touch_test.cpp)
# The level of a stretch of sound (peak dBFS, clipped samples), for the tests
# that check what the speaker plays.
add_executable(wav_peak ${CMAKE_CURRENT_LIST_DIR}/wav_peak.cpp)
