// The text files a utility reads itself (fwdload's forward list), opened and
// read as DOS did: the name finds its file whatever the letter case of the
// copy on disk, by the same rule as the record manager's files.
//
// Every operation returns 0 or the errno of the failure.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct TextFile {
  int fd = -1;
  std::string path;     // the file found for the name: what the operator may convert
  std::string refusal;  // why a name that several files answer to was refused
};

// Opens the file `name` means for reading: the file of exactly that name,
// else the one whose name differs from it only in letter case. When none
// is exact and several differ only in letter case, none is taken: EINVAL,
// with the spellings in `refusal`.
int OpenTextFile(const std::string& name, TextFile& file);

// Up to `capacity` next bytes; `count` 0 at the end of the file. A Ctrl-C
// does not fail the read: the console acts on it at its next operation.
int ReadTextFile(TextFile& file, void* bytes, size_t capacity, size_t& count);

int CloseTextFile(TextFile& file);

}  // namespace platform
