# The clock: its pure logic (alarm dates, digits, hit areas), and its handlers
# and screens against recording stand-ins of the drivers.
fw_host_test(app_logic_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_logic_test.cpp)

# Not a test: the oracle of the system tests' announcements (tests/system/app*).
add_executable(app_phrase_slots ${CMAKE_CURRENT_LIST_DIR}/app_phrase_slots.cpp
  "${FW_ROOT}/proyecto/sintesisVoz.cpp" "${FW_ROOT}/port/testbus.cpp")
target_include_directories(app_phrase_slots PRIVATE "${FW_ROOT}/BSP/include" "${FW_ROOT}/port" "${FW_ROOT}/proyecto")
target_compile_definitions(app_phrase_slots PRIVATE FIRMWARE_HOST=1)
target_compile_options(app_phrase_slots PRIVATE -Wall -Wextra)
set_target_properties(app_phrase_slots PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
fw_host_test(app_handlers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_handlers_test.cpp FIRMWARE proyecto/proyecto.cpp)
