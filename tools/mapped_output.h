// The next bytes of a regular output file, reserved on the disk and mapped,
// so that several threads can put their parts of it in place at once.
// write() copies into the page cache on one thread, under the file's lock;
// on a machine whose fresh memory comes back from its host a page at a
// time, that copy was most of a save of ten million records, where eight
// threads touching the same pages take a fifth of the time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/output_file.h"

namespace rmutil {

class MappedOutput {
 public:
  enum class Outcome {
    kMapped,
    kNotMappable,  // not a regular file, or its file system cannot reserve or map: nothing changed
    kFailed,       // the reservation failed; output.error() says why
  };

  MappedOutput() = default;
  MappedOutput(const MappedOutput&) = delete;
  MappedOutput& operator=(const MappedOutput&) = delete;
  ~MappedOutput();

  // Reserves and maps the `length` bytes after what `output` has written.
  // Should another program cut the file short while it is mapped, the
  // program stops with a line naming `outputName` instead of a bus error.
  Outcome Map(OutputFile& output, size_t length, const std::string& outputName);

  char* bytes() const { return start_; }
  // The whole pages of [from, to) leave this process's page tables, so the
  // mapping never holds much of a big file at once; their bytes stay in the file.
  void Release(size_t from, size_t to) const;
  // Unmaps, and moves the file's offset past the mapped bytes for what
  // `output` writes next. False, with output.error() set, if that fails.
  bool Finish(OutputFile& output);

 private:
  void Unmap();

  uint8_t* base_ = nullptr;  // the mapping, from the page the new bytes begin in
  size_t mappedLength_ = 0;
  char* start_ = nullptr;  // where the new bytes begin
  int fd_ = -1;
  off_t end_ = 0;  // the file offset just past them
};

}  // namespace rmutil
