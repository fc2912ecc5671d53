// How a record of the older mail file becomes a mail index record.
#pragma once

#include "mail/mail_index_record.h"
#include "mail/old_mail_record.h"

namespace mail {

// Copies every field of `oldRecord` into the field of the same name in
// `newRecord`, cuts Title and StringA to 80 and 40 characters, and blanks
// TextA and TextB, which the old layout lacks. The bytes after the two texts
// keep what `newRecord` held.
void ConvertOldMailRecord(const OldMailRecord& oldRecord, MailIndexRecord& newRecord);

}  // namespace mail
