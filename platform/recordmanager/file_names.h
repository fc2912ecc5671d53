// File names as DOS gave them: a name finds an existing file whose last
// path component differs from it only in letter case (files copied from DOS
// disks often arrive in lower case).
#pragma once

#include <string>

namespace recordmanager {

// The directory part of `path` ("." when there is none).
std::string DirectoryOf(const std::string& path);

// The existing file `name` means, in `path`; false when there is none (then
// `path` is `name` itself, the name a new file gets).
bool ResolveExistingFile(const std::string& name, std::string& path);

}  // namespace recordmanager
