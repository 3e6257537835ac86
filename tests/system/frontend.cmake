system_test(frontend_wait_across_pll SCRIPT frontend_wait.scn IMAGE boot.elf)
# Every command the README and docs show runs as written (or, for those that
# wait for a person, names files that exist).
add_test(NAME docs_commands
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/docs_commands.sh" "${REPO_ROOT}" "${CMAKE_BINARY_DIR}"
          "${CMAKE_BINARY_DIR}/docs_commands")
set_tests_properties(docs_commands PROPERTIES TIMEOUT 300 LABELS system)
