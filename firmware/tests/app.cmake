# The clock: its pure logic (alarm dates, digits, hit areas), and its handlers
# and screens against recording stand-ins of the drivers.
fw_host_test(app_logic_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_logic_test.cpp)

fw_host_test(app_handlers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_handlers_test.cpp FIRMWARE proyecto/proyecto.cpp)
