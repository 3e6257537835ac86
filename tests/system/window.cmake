# The SDL window, driven with the mouse under Xvfb.
add_test(NAME window_xvfb
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/window.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/despertador.elf"
          $<TARGET_FILE:window_shot_check>)
set_tests_properties(window_xvfb PROPERTIES TIMEOUT 120 LABELS system)
