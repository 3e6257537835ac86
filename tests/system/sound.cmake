# Sound through the firmware in the emulator: say.elf speaks the speech
# examples (trace, capture, no underrun), the DMA path of the IIS driver, and
# the codec's command bytes as the board decodes them from the L3 pins.
add_test(NAME sound_say_examples
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/sound_say.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/say.elf"
          "${ASSETS_DIR}" $<TARGET_FILE:iis2slots> $<TARGET_FILE:slots2wav>)
add_test(NAME sound_dma
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/sound_dma.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/dmatest.elf"
          "${CMAKE_CURRENT_SOURCE_DIR}/sound_dma.scn")
add_test(NAME sound_playback_modes
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/sound_playback.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/playback.elf"
          "${ASSETS_DIR}" $<TARGET_FILE:slots2wav>)
add_test(NAME sound_say_bursts
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/sound_bursts.sh" "${REPO_ROOT}" "${CMAKE_BINARY_DIR}")
add_test(NAME sound_phrases_page
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/sound_phrases.sh" "${REPO_ROOT}" "${CMAKE_BINARY_DIR}")
set_tests_properties(sound_say_examples sound_dma sound_playback_modes sound_say_bursts sound_phrases_page PROPERTIES
  TIMEOUT 300 LABELS system)
add_test(NAME sound_codec
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/sound_codec.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/codectest.elf"
          "${CMAKE_CURRENT_SOURCE_DIR}/sound_codec.scn")
set_tests_properties(sound_codec PROPERTIES TIMEOUT 120 LABELS system)
add_test(NAME sound_speaker
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/sound_speaker.sh" $<TARGET_FILE:s3cev40> "${FW_OUT_DIR}/despertador.elf"
          $<TARGET_FILE:wav_peak>)
set_tests_properties(sound_speaker PROPERTIES TIMEOUT 120 LABELS system)
