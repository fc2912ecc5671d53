/*
 * Makes a uniquely named temporary directory and removes it with its contents at the end; a second
 * class also makes it current for its lifetime. An empty path marks a step that failed, leaving
 * nothing to undo.
 */
#include "tests/support/scratch_directory.h"

#include <stdlib.h>

#include <system_error>

namespace testsupport {

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bbs-test-XXXXXX").string();
  // mkdtemp writes the chosen name into `pattern` itself.
  char* made = mkdtemp(pattern.data());
  path_ = made ? std::filesystem::path(made) : std::filesystem::path();
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

CurrentScratchDirectory::CurrentScratchDirectory() {
  if (directory_.path().empty()) return;
  std::error_code error;
  std::filesystem::path previous = std::filesystem::current_path(error);
  if (error) return;
  std::filesystem::current_path(directory_.path(), error);
  if (!error) previous_ = previous;
}

// Runs before `directory_` is destroyed, so the process has left the directory first.
CurrentScratchDirectory::~CurrentScratchDirectory() {
  std::error_code ignored;
  if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
}

}  // namespace testsupport
