/*
 * Looks for the exact path first and, failing that, scans its directory for a name equal but for
 * letter case.
 */
#include "tools/file_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace rmutil {

bool FindExistingFile(const std::string& path, std::string& found) {
  struct stat status;
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // gone.
  if (lstat(path.c_str(), &status) == 0) {
    found = path;
    return true;
  }
  size_t slash = path.rfind('/');
  // The slash stays on, so "/F" searches "/" and not an empty name.
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // Empty for a bare name, so the result is "f" and not "./f".
  std::string prefix = slash == std::string::npos ? "" : directory;
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return false;
  DIR* entries = opendir(directory.c_str());
  if (entries == nullptr) return false;
  bool exists = false;
  while (struct dirent* entry = readdir(entries)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = prefix + entry->d_name;
      exists = true;
      break;
    }
  }
  closedir(entries);
  return exists;
}

}  // namespace rmutil
