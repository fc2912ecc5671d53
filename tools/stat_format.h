// The text of `rmutil stat`:
//
//   record length: 18
//   page size: 1024
//   keys: 2
//   records: 3
//   closed cleanly: yes
//   key 0 segment 0: position 1 length 2 flags 0x0010 null 0x00
//   key 0 segment 1: position 3 length 6 flags 0x0000 null 0x00
//   key 1 segment 0: position 9 length 4 flags 0x0005 null 0x00
//
// Segments count within their key, from 0, as keys count from 0.
//
// `rmutil stat --spec` prints the same layout as the arguments of
// `rmutil create` after FILE, on one line:
//
//   18 1024 1:2:0x0010:0x00 3:6:0x0000:0x00 9:4:0x0005:0x00
#pragma once

#include <string>

#include "recordmanager/record_manager.h"

namespace rmutil {

std::string FormatDescription(const recordmanager::FileDescription& description);

std::string FormatCreateArguments(const recordmanager::FileDescription& description);

}  // namespace rmutil
