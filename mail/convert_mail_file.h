// mailconv: converts the older mail file MAILFILE.BTR into a new
// MAILINDX.BTR, record by record in key-0 order.
#pragma once

namespace mail {

void ConvertMailFile();

}  // namespace mail
