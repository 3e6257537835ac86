# bench_peers: the four guest programs of bench/guest/ on the core, the machine,
# unicorn and qemu-system-arm, side by side (emu.vs_unicorn, emu.vs_qemu_icount,
# emu.vs_qemu_tcg). The guests are built here with the firmware's compiler.
find_program(PEER_ARM_GCC arm-none-eabi-gcc REQUIRED)
set(PEER_DIR "${CMAKE_BINARY_DIR}/bench/guest")
set(PEER_SRC "${CMAKE_CURRENT_LIST_DIR}/guest")
set(PEER_FLAGS -mcpu=arm7tdmi -O2 -ffreestanding -fno-builtin -nostdlib -Wl,-Ttext=0x0c100000 -Wl,-e,_start
               -Wl,--build-id=none)
set(peer_outputs)
foreach(spec "loop|-marm|loop.S" "copy|-marm|copy.S" "mix_arm|-marm|mix.c" "mix_thumb|-mthumb,-mthumb-interwork|mix.c")
  string(REPLACE "|" ";" parts "${spec}")
  list(GET parts 0 name)
  list(GET parts 1 mode)
  list(GET parts 2 src)
  string(REPLACE "," ";" mode "${mode}")
  set(out "${PEER_DIR}/peer_${name}.elf")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PEER_DIR}"
    COMMAND ${PEER_ARM_GCC} ${PEER_FLAGS} ${mode} "${PEER_SRC}/start.S" "${PEER_SRC}/${src}" -o "${out}"
    DEPENDS "${PEER_SRC}/start.S" "${PEER_SRC}/${src}"
    COMMAND_EXPAND_LISTS VERBATIM)
  list(APPEND peer_outputs "${out}")
endforeach()
add_custom_target(peer_guests ALL DEPENDS ${peer_outputs})
add_executable(bench_peers ${CMAKE_CURRENT_LIST_DIR}/peers.cpp)
target_link_libraries(bench_peers PRIVATE emu_board PkgConfig::UNICORN)
target_compile_definitions(bench_peers PRIVATE BENCH_GUEST_DIR="${PEER_DIR}")
add_dependencies(bench_peers peer_guests)
