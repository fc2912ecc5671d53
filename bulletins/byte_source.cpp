#include "bulletins/byte_source.h"

#include <unistd.h>

#include <cerrno>

#include "recmgr/console.h"

int FileDescriptorByteSource::Read(std::span<uint8_t> into, size_t& count) {
  for (;;) {
    ssize_t got = read(fd_, into.data(), into.size());
    if (got >= 0) {
      count = static_cast<size_t>(got);
      return 0;
    }
    // Ctrl-Break only raises a flag; the console acts on it at its next
    // operation, so an interrupted read is simply made again.
    if (errno != EINTR) {
      count = 0;
      return errno;
    }
  }
}

int KeyboardByteSource::Read(std::span<uint8_t> into, size_t& count) { return ReadKeyboardBytes(into, count); }
