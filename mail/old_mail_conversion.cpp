/*
 * Turns one packed old record into the current layout in memory, field by field. Fixed-width
 * fields cross as raw bytes through CopyField, the two length-prefixed texts go through CopyText,
 * and the fields without an old counterpart are blanked. The function returns no status.
 */
#include "mail/old_mail_conversion.h"

#include <cstring>

#include "utility/record_fields.h"

namespace mail {

using namespace utility;

namespace {

// Both arrays share one N, so pairing two fields of different widths does not compile.
template <size_t N>
void CopyField(uint8_t (&to)[N], const uint8_t (&from)[N]) {
  std::memcpy(to, from, N);
}

// The length byte of an old text may claim more than the field holds;
// StoreText keeps it to the new field's width, which is the same.
template <size_t N>
void CopyText(uint8_t (&to)[N], const uint8_t (&from)[N]) {
  StoreText(to, from + 1, from[0]);
}

}  // namespace

void ConvertOldMailRecord(const OldMailRecord& oldRecord, MailIndexRecord& newRecord) {
  CopyField(newRecord.MsgNumber, oldRecord.MsgNumber);
  CopyField(newRecord.MsgId, oldRecord.MsgId);
  CopyField(newRecord.CodeA, oldRecord.CodeA);
  CopyField(newRecord.CodeB, oldRecord.CodeB);
  CopyField(newRecord.WordA, oldRecord.WordA);
  CopyField(newRecord.NameA, oldRecord.NameA);
  CopyField(newRecord.NameB, oldRecord.NameB);
  CopyField(newRecord.NameC, oldRecord.NameC);
  CopyField(newRecord.NameD, oldRecord.NameD);
  CopyField(newRecord.WordB, oldRecord.WordB);
  FillBlanks(newRecord.TextA);
  FillBlanks(newRecord.TextB);
  CopyField(newRecord.NameE, oldRecord.NameE);
  CopyField(newRecord.WordC, oldRecord.WordC);
  CopyField(newRecord.NameF, oldRecord.NameF);
  CopyField(newRecord.LongA, oldRecord.LongA);
  CopyField(newRecord.LongB, oldRecord.LongB);
  CopyField(newRecord.LongC, oldRecord.LongC);
  CopyField(newRecord.LongD, oldRecord.LongD);
  CopyField(newRecord.WordD, oldRecord.WordD);
  // These two start with a length byte that needs checking: an old Title claiming 255 arrives with
  // length 80, where CopyField would carry the 255 over.
  CopyText(newRecord.Title, oldRecord.Title);
  CopyText(newRecord.StringA, oldRecord.StringA);
  CopyField(newRecord.SetA, oldRecord.SetA);
}

}  // namespace mail
