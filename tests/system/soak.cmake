# A day of the clock from a fixed seed: random touches everywhere, an alarm of
# each kind ringing on each screen, the screen state and the drawn time checked.
add_test(NAME soak_day
  COMMAND ${CMAKE_COMMAND} -E env SYSTEM_CHECK=$<TARGET_FILE:system_check>
          bash "${CMAKE_CURRENT_SOURCE_DIR}/soak.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/despertador.elf" 1 24
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
set_tests_properties(soak_day PROPERTIES TIMEOUT 600 LABELS system)
