/*
 * Reads a whole file in chunks of up to 64 KiB and checks each chunk against the limits before
 * appending it, so the buffer never grows past `limit`. Both public overloads forward to one
 * template; the vector overload passes 0 as the line limit, which turns line checking off.
 */
#include "core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace emu {

namespace {

template <class Buffer>
bool read_bounded(const std::string& path, uint64_t limit, const std::string& what, Buffer* out,
                  std::string* err, uint64_t max_line) {
  uint64_t line = 1, line_length = 0;
  out->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Opening a directory for reading succeeds, so it has to be caught here. If fstat itself fails,
  // the read below decides.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    *err = path + " is a directory, not a file";
    return false;
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal arrived before any data did; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // One byte past the limit is enough to know; an endless device stops here.
    if (out->size() + size_t(n) > limit) {
      ::close(fd);
      out->clear();
      *err = path + " holds more than " + size_text(limit) + " (" + what + ")";
      return false;
    }
    // `line_length` lives outside the read loop, so a line split across two chunks is still
    // measured whole. The '\n' is not counted: a line of exactly `max_line` bytes passes.
    for (ssize_t i = 0; max_line && i < n; ++i) {
      if (buf[i] == '\n') {
        ++line;
        line_length = 0;
      } else if (++line_length > max_line) {
        ::close(fd);
        out->clear();
        *err = path + ": line " + std::to_string(line) + " is longer than " + size_text(max_line);
        return false;
      }
    }
    out->insert(out->end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}

}  // namespace

bool read_file_bounded(const std::string& path, uint64_t limit, const std::string& what,
                       std::vector<uint8_t>* out, std::string* err) {
  return read_bounded(path, limit, what, out, err, 0);
}

bool read_file_bounded(const std::string& path, uint64_t limit, const std::string& what, std::string* out,
                       std::string* err, uint64_t max_line) {
  return read_bounded(path, limit, what, out, err, max_line);
}

std::string size_text(uint64_t bytes) {
  // Only exact multiples get the larger unit: 65536 gives "64 KiB", while 1536 stays "1536 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace emu
