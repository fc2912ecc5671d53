// The file a save writes: made beside the name it will take, and renamed
// over that name only once it is whole (and, where it replaces a file, on
// the disk), so that a save that fails leaves what the name held as it was.
//
// It is one of the record manager's aside files (recordmanager/aside_file.h
// CreateLockedAsideFile): created exclusively, without following links,
// under a name nobody can guess, readable by its creator alone until it
// takes its name, and locked while it is written; one a killed save left
// is cleared by the next aside file begun in its directory.
// Unlike them, a save's file is written through a descriptor (and a
// mapping, see mapped_output.h) that the caller holds.
#pragma once

#include <string>

#include "recordmanager/env.h"
#include "tools/output_target.h"

namespace rmutil {

class AsideOutput {
 public:
  AsideOutput() = default;
  ~AsideOutput() { Abandon(); }
  AsideOutput(const AsideOutput&) = delete;
  AsideOutput& operator=(const AsideOutput&) = delete;

  // Creates the aside file for `target`. False, with one line on standard
  // error naming `outputName`, when it cannot be made.
  bool Begin(const OutputTarget& target, const std::string& outputName);
  // Open for reading and writing, at offset 0; -1 before Begin.
  int descriptor() const { return fd_; }
  // Syncs it where it replaces a file, gives it the replaced file's owner,
  // group and mode (a new file the saver's and the umask's) and renames it
  // over the target's name. False, with one line on standard error, when that fails; the
  // aside file is then removed and the target left as it was.
  bool Commit();

 private:
  void Abandon();

  std::string outputName_;
  std::string path_;  // the target's
  std::string asidePath_;
  int fd_ = -1;
  bool replacing_ = false;
  recordmanager::FileOwnership ownership_;
  bool committed_ = false;
};

}  // namespace rmutil
