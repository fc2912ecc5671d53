// mailfix: rebuilds the mail index by reading every record of MAILINDX.BTR
// in physical order into a freshly created MAILINDX.NEW, and makes sure the
// new file has a header record.
#pragma once

namespace mail {

void RepairMailIndex();

}  // namespace mail
