// userconv's work: BBSUSER.BTR, the user file of the older layout, into a
// new USERFILE.BTR.
#pragma once

namespace users {

// Opens the old file first, so that a missing or unreadable BBSUSER.BTR
// leaves an existing USERFILE.BTR as it is; then creates USERFILE.BTR and
// inserts every old user in the old file's key-0 order, one line each.
void ConvertUserFile();

}  // namespace users
