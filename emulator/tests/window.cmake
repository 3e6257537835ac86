# The window test's comparator: a screenshot of the window against the PNG.
add_executable(window_shot_check "${CMAKE_CURRENT_SOURCE_DIR}/tests/window_shot_check.cpp")
target_link_libraries(window_shot_check PRIVATE emu_frontend)
