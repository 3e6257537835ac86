# Board models (intc, clock, watchdog, gpio, uart, LEDs, display latch), the
# scheduler, and the board with its boot ROM.
emu_test(board_models_test LAYER emu_board SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/board_intc_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/board_clock_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/board_gpio_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/board_uart_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/board_registers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/board_scheduler_test.cpp)
emu_test(board_machine_test LAYER emu_board SOURCES ${CMAKE_CURRENT_LIST_DIR}/board_machine_test.cpp)
# What each model reports as a board risk, and the board's counts, trace,
# summary and --board-risks=fail.
emu_test(board_risks_test LAYER emu_board SOURCES ${CMAKE_CURRENT_LIST_DIR}/board_risks_test.cpp)
# Decoded code rewritten by a poke and by DMA.
emu_test(board_codewrite_test LAYER emu_board SOURCES ${CMAKE_CURRENT_LIST_DIR}/board_codewrite_test.cpp)
