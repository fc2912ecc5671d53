// A file a utility makes from another (mailfix's and mailpurge's
// MAILINDX.NEW from MAILINDX.BTR) takes the other's permissions and, run as
// root, its owner: mail kept from other users' eyes stays so in the copy.
#pragma once

namespace platform {

// Gives `copy` the permissions, group and owner of `model`, both named as
// the record manager's Open names them. A failure is told on standard
// error; the copy keeps the permissions it was created with.
void GiveOwnershipOf(const char* model, const char* copy);

}  // namespace platform
