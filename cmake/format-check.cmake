# Fails when clang-format would change any C++ source of the project.
find_program(CLANG_FORMAT clang-format REQUIRED)
file(GLOB_RECURSE srcs
  "${REPO}/firmware/*.cpp" "${REPO}/firmware/*.h"
  "${REPO}/emulator/*.cpp" "${REPO}/emulator/*.h"
  "${REPO}/tools/*.cpp" "${REPO}/tools/*.h"
  "${REPO}/tests/*.cpp" "${REPO}/tests/*.h"
  "${REPO}/bench/*.cpp" "${REPO}/bench/*.h")
set(bad "")
foreach(f ${srcs})
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror "${f}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    list(APPEND bad "${f}")
  endif()
endforeach()
if(bad)
  string(REPLACE ";" "\n  " bad "${bad}")
  message(FATAL_ERROR "not formatted (run `make format`):\n  ${bad}")
endif()
