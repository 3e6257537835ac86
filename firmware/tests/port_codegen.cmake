# The register-access layer costs nothing on target: a driver-like routine
# written with it compiles to exactly the instructions of raw volatile accesses.
add_test(NAME port_codegen
  COMMAND ${CMAKE_COMMAND} -DSRC=${FW_ROOT}/tests/port_codegen.cpp -DFW_ROOT=${FW_ROOT}
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/port_codegen.s -P ${REPO_ROOT}/cmake/port-codegen-check.cmake)
