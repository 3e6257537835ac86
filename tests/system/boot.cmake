# The first boot: the banner of the start-up against the image's own symbols,
# and faults in the first-boot image ending in the fatal-error report.
find_program(BOOT_NM arm-none-eabi-nm REQUIRED)
find_program(BOOT_CXX arm-none-eabi-g++ REQUIRED)

function(boot_test name)
  add_test(NAME ${name} COMMAND bash ${ARGN} WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS system)
endfunction()

boot_test(boot_banner "${CMAKE_CURRENT_SOURCE_DIR}/boot_banner.sh" $<TARGET_FILE:s3cev40>
  "${FW_OUT_DIR}/boot.elf" "${BOOT_NM}" "${BOOT_CXX}" exact)
# The clock's own image prints the same banner before its date dialogue.
boot_test(boot_banner_despertador "${CMAKE_CURRENT_SOURCE_DIR}/boot_banner.sh" $<TARGET_FILE:s3cev40>
  "${FW_OUT_DIR}/despertador.elf" "${BOOT_NM}" "${BOOT_CXX}" prefix)

# name, scenario, handler, digit, reported address less the idle loop's
foreach(c "undef;isr_UNDEF_dummy;1;4" "swi;isr_SWI_dummy;0;4" "tick;isr_TICK_dummy;A;0")
  list(GET c 0 n)
  list(GET c 1 handler)
  list(GET c 2 digit)
  list(GET c 3 offset)
  boot_test(boot_fatal_${n} "${CMAKE_CURRENT_SOURCE_DIR}/boot_fatal.sh" $<TARGET_FILE:s3cev40>
    "${FW_OUT_DIR}/boot.elf" "${BOOT_NM}" "${CMAKE_CURRENT_SOURCE_DIR}/boot_${n}.scn" ${handler} ${digit} ${offset})
endforeach()
