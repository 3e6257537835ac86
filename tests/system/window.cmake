# The SDL window, used with the mouse and the keyboard under Xvfb, started by
# scripts/run-clock as make run starts it.
add_test(NAME window_xvfb
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/window.sh" "${CMAKE_BINARY_DIR}" "${REPO_ROOT}"
          $<TARGET_FILE:window_shot_check> $<TARGET_FILE:wav_peak>)
set_tests_properties(window_xvfb PROPERTIES TIMEOUT 240 LABELS system)
