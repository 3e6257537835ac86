# Bad and awkward input to the emulator (folders, endless files, pipes that stay
# open, GDB clients that hang up or say nothing, outputs into missing folders,
# early faults, absurd durations...), one row each with its exit status and
# message; the same table on the emulator built with the sanitizers.
find_program(BAD_INPUT_GCC arm-none-eabi-gcc REQUIRED)
foreach(emu s3cev40 s3cev40_san)
  string(REPLACE "s3cev40" "frontend_bad_input" name "${emu}")
  add_test(NAME ${name}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/bad_input.sh" $<TARGET_FILE:${emu}> "${FW_OUT_DIR}" "${BAD_INPUT_GCC}"
            "${CMAKE_BINARY_DIR}/${name}")
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS system)
endforeach()
