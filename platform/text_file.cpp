/*
 * Opens, reads and closes a text file through a POSIX descriptor that the three calls share in
 * TextFile. LookUpFileName chooses the spelling, and open gets the path it returns.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "recordmanager/file_names.h"

namespace platform {

int OpenTextFile(const std::string& name, TextFile& file) {
  file = TextFile{};
  recordmanager::NameLookup lookup = recordmanager::LookUpFileName(name);
  if (lookup.match == recordmanager::NameMatch::kSeveral) {
    file.refusal = recordmanager::DescribeSeveralSpellings(name, lookup);
    return EINVAL;
  }
  file.path = lookup.path;
  file.fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  return file.fd < 0 ? errno : 0;
}

int ReadTextFile(TextFile& file, void* bytes, size_t capacity, size_t& count) {
  count = 0;
  for (;;) {
    ssize_t got = read(file.fd, bytes, capacity);
    if (got >= 0) {
      count = static_cast<size_t>(got);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int CloseTextFile(TextFile& file) {
  int fd = file.fd;
  // Cleared before the close, so a second CloseTextFile passes -1 and gets EBADF instead of
  // closing a reused descriptor number.
  file.fd = -1;
  return close(fd) == 0 ? 0 : errno;
}

}  // namespace platform
