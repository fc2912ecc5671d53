// The header record that mailfix builds when none came across: message
// number 0, holding the next message number in WordD.
#pragma once

#include <cstdint>

#include "mail/mail_index_record.h"

namespace mail {

// The number after `highestMsgNumber`. Past 65535 it wraps to 1, not 0:
// 0 is the header record's own number and never a message's.
uint16_t NextMsgNumberAfter(uint16_t highestMsgNumber);

// Sets every field of the header record in `record`. Title and StringA get
// their texts only; the bytes after a text keep what the buffer held.
void BuildHeaderRecord(MailIndexRecord& record, uint16_t nextMsgNumber);

}  // namespace mail
