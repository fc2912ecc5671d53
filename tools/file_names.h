// The record manager takes a file whose name differs from the one given
// only in letter case for that file (names from DOS disks), so rmutil looks
// for an existing file the same way before it creates one.
#pragma once

#include <string>

namespace rmutil {

// True when `path` names a directory entry, exactly or but for letter case
// in its last component; `found` is then that entry's path.
bool FindExistingFile(const std::string& path, std::string& found);

}  // namespace rmutil
