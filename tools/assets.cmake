# The asset builders, the assets they make in ${ASSETS_DIR} (part of every build) and the
# tests that check them.
set(TOOLS_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
set(ASSET_SRC "${REPO_ROOT}/assets")

add_library(tools_bank STATIC "${TOOLS_DIR}/bank.cpp" "${TOOLS_DIR}/slotmatch.cpp")
# The bank's geometry and the syllable inventory come from the firmware's own headers.
set(TOOLS_FW_INCLUDE "${REPO_ROOT}/firmware/BSP/include" "${REPO_ROOT}/firmware/port"
  "${REPO_ROOT}/firmware/proyecto")
target_include_directories(tools_bank PUBLIC "${TOOLS_DIR}" ${TOOLS_FW_INCLUDE})
target_compile_options(tools_bank PRIVATE -Wall -Wextra -Werror)

# espeak-ng's voice as the bank uses it, and the comparison of sounds.
add_library(tools_voice STATIC "${TOOLS_DIR}/voice.cpp")
target_include_directories(tools_voice PUBLIC "${TOOLS_DIR}" "${ESPEAK_NG_INCLUDE}")
target_compile_options(tools_voice PRIVATE -Wall -Wextra -Werror)
target_link_libraries(tools_voice PUBLIC tools_bank ${ESPEAK_NG_LIB} PkgConfig::SOXR PkgConfig::FFTW)

function(asset_tool name)
  add_executable(${name} "${TOOLS_DIR}/${name}.cpp")
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(${name} PRIVATE tools_bank ${ARGN})
endfunction()

asset_tool(mkbank tools_voice)
asset_tool(mktone)
asset_tool(mkwelcome)
asset_tool(iis2slots)
asset_tool(slots2wav)
asset_tool(voicecheck tools_voice)

file(MAKE_DIRECTORY "${ASSETS_DIR}")
add_custom_command(OUTPUT "${ASSETS_DIR}/syllables.bin"
  COMMAND mkbank "${ASSET_SRC}/syllables.txt" "${ASSETS_DIR}/syllables.bin"
  DEPENDS mkbank "${ASSET_SRC}/syllables.txt"
  COMMENT "Syllable bank from espeak-ng")
add_custom_command(OUTPUT "${ASSETS_DIR}/tone.raw"
  COMMAND mktone "${ASSETS_DIR}/tone.raw"
  DEPENDS mktone
  COMMENT "Alarm tone")
add_custom_command(OUTPUT "${ASSETS_DIR}/welcome.bmp"
  COMMAND mkwelcome "${ASSET_SRC}/welcome.txt" "${ASSETS_DIR}/welcome.bmp"
  DEPENDS mkwelcome "${ASSET_SRC}/welcome.txt"
  COMMENT "Welcome bitmap")
add_custom_target(assets ALL DEPENDS
  "${ASSETS_DIR}/syllables.bin" "${ASSETS_DIR}/tone.raw" "${ASSETS_DIR}/welcome.bmp")

# asset_test(NAME SOURCES <files> [LIBS ...]): GoogleTest checks, run under the sanitizers.
function(asset_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} "${TOOLS_DIR}/bank.cpp" "${TOOLS_DIR}/slotmatch.cpp")
  target_include_directories(${name} PRIVATE "${TOOLS_DIR}" ${TOOLS_FW_INCLUDE})
  target_compile_definitions(${name} PRIVATE ASSETS_DIR="${ASSETS_DIR}" ASSET_SRC="${ASSET_SRC}"
    TOOLS_BIN="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  target_compile_options(${name} PRIVATE -Wall -Wextra ${SANITIZE_FLAGS})
  target_link_options(${name} PRIVATE ${SANITIZE_FLAGS})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${A_LIBS})
  add_dependencies(${name} assets iis2slots voicecheck)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "TEST_TMPDIR=${TEST_TMPDIR}")
endfunction()

asset_test(assets_bank_test SOURCES "${TOOLS_DIR}/tests/bank_test.cpp")
asset_test(assets_tone_test SOURCES "${TOOLS_DIR}/tests/tone_test.cpp")
asset_test(assets_welcome_test SOURCES "${TOOLS_DIR}/tests/welcome_test.cpp")
asset_test(assets_iis2slots_test SOURCES "${TOOLS_DIR}/tests/iis2slots_test.cpp")
