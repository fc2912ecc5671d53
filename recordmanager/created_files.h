// What this process's Creates put in place: for each path, the device and
// inode of the file its latest Create made. A copy is given its model's
// owner only when its open holds such a file (GiveOwnershipOf): in a
// directory others may write, the name may stand for another file by the
// time the copy is opened.
#pragma once

#include <string>

#include "recordmanager/env.h"

namespace recordmanager {

void RememberCreatedFile(const std::string& path, const FileIdentity& identity);

// Whether the latest Create of `path` made the file `identity` names.
bool LatestCreateMade(const std::string& path, const FileIdentity& identity);

}  // namespace recordmanager
