// The file a save's OUTPUT names, looked at without opening anything that
// could block or act (a FIFO, a device) and without writing through a name
// another account may have planted: OUTPUT itself, or the file a link
// there names when the link rule lets the link be followed.
#pragma once

#include <string>

#include "recordmanager/env.h"
#include "recordmanager/record_manager.h"

namespace rmutil {

struct OutputTarget {
  std::string path;        // the name the new file takes
  bool replacing = false;  // a regular file has that name now
  // The replaced file's owner, group and mode, which the new file takes.
  recordmanager::FileOwnership ownership;
};

// Finds what `outputName` names for a save of `saved`, opened as
// `savedName`. False, with one line on standard error, for a link not
// followed or leading nowhere, for what is not a regular file (a FIFO, a
// device, a directory, a socket), for a file that may not be written, and
// for `saved` itself.
bool FindOutputTarget(const std::string& outputName, const recordmanager::RecordFile& saved,
                      const std::string& savedName, OutputTarget& target);

}  // namespace rmutil
