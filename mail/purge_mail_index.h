// mailpurge: writes a fresh copy of the mail index, every record of
// MAILINDX.BTR in message-number order, into a new MAILINDX.NEW.
#pragma once

namespace mail {

void PurgeMailIndex();

}  // namespace mail
