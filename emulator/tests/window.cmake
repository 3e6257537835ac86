# The window test's comparator: a screenshot of the window against the PNG.
add_executable(window_shot_check "${CMAKE_CURRENT_SOURCE_DIR}/tests/window_shot_check.cpp")
target_link_libraries(window_shot_check PRIVATE emu_frontend)
# The window's pieces without a display, and on the clock's firmware.
emu_test(window_test LAYER emu_frontend SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp)
target_compile_definitions(window_test PRIVATE REPO_ROOT="${REPO_ROOT}")
