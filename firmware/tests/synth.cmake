# The Spanish synthesiser: stage and pipeline tables, and a bounded fuzz run of
# the whole pipeline.
fw_host_test(synth_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/synth_test.cpp FIRMWARE proyecto/sintesisVoz.cpp)

# libFuzzer needs clang; the fuzz target is compiled by it directly.
find_program(SYNTH_CLANGXX NAMES clang++ clang++-14)
if(SYNTH_CLANGXX)
  set(fuzz_bin "${CMAKE_BINARY_DIR}/bin/fuzz_synth")
  set(fuzz_sources "${CMAKE_CURRENT_LIST_DIR}/fuzz_synth.cpp" "${FW_ROOT}/proyecto/sintesisVoz.cpp"
    "${FW_ROOT}/port/testbus.cpp")
  file(GLOB fuzz_headers CONFIGURE_DEPENDS "${FW_ROOT}/proyecto/*.h" "${FW_ROOT}/BSP/include/*.h"
    "${FW_ROOT}/port/*.h")
  add_custom_command(OUTPUT "${fuzz_bin}"
    COMMAND "${SYNTH_CLANGXX}" -std=c++20 -O2 -g -DFIRMWARE_HOST=1 -Wall -Wextra
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
            -I "${FW_ROOT}/BSP/include" -I "${FW_ROOT}/port" -I "${FW_ROOT}/proyecto"
            ${fuzz_sources} -o "${fuzz_bin}"
    DEPENDS ${fuzz_sources} ${fuzz_headers}
    COMMENT "Building the synthesiser fuzz target with clang"
    VERBATIM)
  add_custom_target(fuzz_synth ALL DEPENDS "${fuzz_bin}")

  # A fixed number of inputs from a fixed seed, the committed corpus as the
  # start; new inputs go to a scratch corpus in the build tree.
  set(fuzz_work "${CMAKE_CURRENT_BINARY_DIR}/fuzz_synth_corpus")
  add_test(NAME fuzz_synth
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$0\" -seed=1 -runs=25000 -max_len=4000 -len_control=0 \
-timeout=10 -print_final_stats=1 \"$1\" \"$2\"" "${fuzz_bin}" "${fuzz_work}" "${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus")
else()
  message(WARNING "clang++ not found: the synthesiser fuzz target is not built")
endif()
