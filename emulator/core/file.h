// Reading the files a run is given (images, data images, scripts, sample
// input) with a bound: a directory, an endless device such as /dev/zero or a
// file far larger than anything the board can use is refused with a message
// instead of filling the host's memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// The whole file, at most `limit` bytes. False with a message naming the file
// when it cannot be opened, is a directory, or holds more than `limit` bytes;
// `what` says what bounds it ("the board's memory") in that message.
bool read_file_bounded(const std::string& path, uint64_t limit, const std::string& what,
                       std::vector<uint8_t>* out, std::string* err);
// A text file as well: with `max_line`, a line (up to its '\n') longer than
// that is refused as soon as it is read ("script.txt: line 1 is longer than
// 64 KiB"), so a file without line ends is not read on to `limit`.
bool read_file_bounded(const std::string& path, uint64_t limit, const std::string& what, std::string* out,
                       std::string* err, uint64_t max_line = 0);

// "8 MiB", "64 KiB", "300 bytes": a size for messages.
std::string size_text(uint64_t bytes);

}  // namespace emu
