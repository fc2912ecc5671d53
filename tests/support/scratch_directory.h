// The scratch directory of every test: a fresh directory under the system's
// temporary directory, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Empty when no directory could be made.
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes a scratch directory the current one for the object's life, and the
// earlier one current again after it.
class CurrentScratchDirectory {
 public:
  CurrentScratchDirectory();
  ~CurrentScratchDirectory();
  CurrentScratchDirectory(const CurrentScratchDirectory&) = delete;
  CurrentScratchDirectory& operator=(const CurrentScratchDirectory&) = delete;

  // False when the directory could not be made or entered.
  bool entered() const { return !previous_.empty(); }
  const std::filesystem::path& path() const { return directory_.path(); }

 private:
  ScratchDirectory directory_;
  std::filesystem::path previous_;
};

}  // namespace testsupport
