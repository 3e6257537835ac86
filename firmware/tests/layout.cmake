# The image layout's checks: the linker script refuses an image that runs into
# the welcome bitmap or needs static constructors, and a good image carries
# every layout symbol.
add_test(NAME fw_layout_checks
  COMMAND ${CMAKE_COMMAND} -DFW_ROOT=${FW_ROOT} -DOUT=${CMAKE_CURRENT_BINARY_DIR}/layout
          -P ${REPO_ROOT}/cmake/layout-check.cmake)
