# The system tests' checker (check/): what the scenarios expect, computed from
# the firmware's own headers and sources compiled for the host, and checked
# against what the emulator's runs leave (trace, snapshots, console).
set(CHECK_DIR "${CMAKE_CURRENT_SOURCE_DIR}/check")
set(CHECK_FW "${REPO_ROOT}/firmware")

# The firmware's part: its font table and synthesiser, and the facts read
# through its headers (FIRMWARE_HOST, as in its host tests).
add_library(system_check_fw STATIC "${CHECK_DIR}/firmware.cpp" "${CHECK_FW}/BSP/src/font8x16.cpp"
  "${CHECK_FW}/proyecto/sintesisVoz.cpp" "${CHECK_FW}/port/testbus.cpp")
target_include_directories(system_check_fw PRIVATE "${CHECK_FW}/BSP/include" "${CHECK_FW}/port" "${CHECK_FW}/proyecto")
target_compile_definitions(system_check_fw PRIVATE FIRMWARE_HOST=1)
target_compile_options(system_check_fw PRIVATE -Wall -Wextra)

add_library(system_check_lib STATIC "${CHECK_DIR}/app_check.cpp" "${CHECK_DIR}/bench.cpp"
  "${CHECK_DIR}/elf_symbols.cpp" "${CHECK_DIR}/picture.cpp" "${CHECK_DIR}/py_random.cpp"
  "${CHECK_DIR}/screens.cpp" "${CHECK_DIR}/soak.cpp" "${CHECK_DIR}/trace.cpp" "${CHECK_DIR}/util.cpp")
target_include_directories(system_check_lib PUBLIC "${CHECK_DIR}")
target_compile_options(system_check_lib PRIVATE -Wall -Wextra)
target_link_libraries(system_check_lib PUBLIC system_check_fw PkgConfig::PNG)

add_executable(system_check "${CHECK_DIR}/main.cpp")
target_compile_options(system_check PRIVATE -Wall -Wextra)
target_link_libraries(system_check PRIVATE system_check_lib)

add_executable(system_check_test "${CHECK_DIR}/check_test.cpp")
target_compile_options(system_check_test PRIVATE -Wall -Wextra)
target_link_libraries(system_check_test PRIVATE system_check_lib GTest::gtest_main)
gtest_discover_tests(system_check_test DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "TEST_TMPDIR=${TEST_TMPDIR}")
