# The front end: the scenario language and the program's command line (bad
# scripts and arguments, console matching, determinism on the clock's image),
# the fatal-report watch, the files it writes.
emu_test(frontend_test LAYER emu_frontend SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/frontend_scenario_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frontend_fatal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frontend_files_test.cpp)
