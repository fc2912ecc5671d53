// Which links the record manager follows. Sysops run the tools as root in
// directories other accounts may write; a link planted there must not lead
// root to read, replace or give away a file the planter chose. So a link is
// followed only when it belongs to the user running the program or to the
// owner of the directory holding it (the rule Linux applies in sticky
// directories), and then the file it names is the one used, so that the
// link stays a link.
#pragma once

#include <string>

#include "recordmanager/status.h"

namespace recordmanager {

// Follows the links at `path` while the rule permits; `target` is the first
// entry reached that is not a link, which may not exist (a dangling link).
// A refused link is kInvalidFileName, with the reason noted.
Status FollowPermittedLinks(const std::string& path, std::string& target);

// The regular file `name` means, found by the name rule and then the link
// rule, as Open finds it: kFileNotFound when there is none (a dangling link
// included), kInvalidFileName for several spellings or a refused link,
// kNotRecordManagerFile for a FIFO, directory, device or socket.
Status FindRecordFile(const std::string& name, std::string& path);

// Note the refusal and return its status.
Status RefuseNotRegular(const std::string& path);
Status RefusePermission(const std::string& path);

}  // namespace recordmanager
