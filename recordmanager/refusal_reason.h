// Why the file-system rules refused the calling thread's last Open or
// Create: kept for the caller to show, since a status alone cannot name the
// link or spellings.
#pragma once

#include <string>

namespace recordmanager {

void NoteRefusal(const std::string& reason);

}  // namespace recordmanager
