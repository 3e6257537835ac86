# Turns the assembled boot ROM into a C++ array compiled into the emulator.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE "${OUT}" "// Generated from bootrom.bin by emulator/bootrom/embed.cmake. Do not edit.\n"
  "#include <cstddef>\nnamespace emu {\nextern const unsigned char bootrom_image[] = {${body}};\n"
  "extern const std::size_t bootrom_image_size = ${size};\n}\n")
