#include "mail/mail_index_file.h"

#include <string>

#include "mail/mail_index_record.h"
#include "utility/operations.h"
#include "utility/report_lines.h"

namespace mail {

using namespace utility;

namespace {

// Key 0 is the message number; keys 2 and 3 order by a code and then by
// number; key 4 leaves out records with no NameD and no WordB; keys 1 and 4
// are null keys so the header record (blank MsgId, blank NameD) is not in
// them.
constexpr KeySegmentSpec kMailIndexSegments[] = {
    {1, 2, kKeyBinary, 0x00},                                                   // key 0: MsgNumber
    {3, 12, kKeyModifiable | kKeyNull, 0x20},                                   // key 1: MsgId
    {15, 1, kKeyDuplicates | kKeyModifiable | kKeySegmented, 0x00},             // key 2: CodeA
    {1, 2, kKeyDuplicates | kKeyModifiable | kKeyBinary, 0x00},                 //        MsgNumber
    {16, 1, kKeyDuplicates | kKeyModifiable | kKeySegmented, 0x00},             // key 3: CodeB
    {1, 2, kKeyDuplicates | kKeyModifiable | kKeyBinary, 0x00},                 //        MsgNumber
    {37, 6, kKeyDuplicates | kKeyModifiable | kKeyNull | kKeySegmented, 0x20},  // key 4: NameD
    {43, 2, kKeyDuplicates | kKeyModifiable | kKeyBinary | kKeyNull, 0x00},     //        WordB
    {19, 6, kKeyDuplicates | kKeyModifiable, 0x00},                             // key 5: NameA
    {25, 6, kKeyDuplicates | kKeyModifiable, 0x00},                             // key 6: NameB
    {31, 6, kKeyDuplicates | kKeyModifiable, 0x00},                             // key 7: NameC
};

}  // namespace

FileCreationSpec MailIndexCreationSpec() {
  return BuildCreationSpec(kMailIndexRecordLength, kMailIndexPageSize, kMailIndexKeyCount, kMailIndexSegments);
}

void CreateMailIndex(const char* fileName) {
  FileCreationSpec spec = MailIndexCreationSpec();
  // "MAILINDX.NEW created ok." or "Error creating MAILINDX.NEW": the
  // status is not shown, the caller's Open reports what follows.
  std::string created = std::string(fileName) + " created ok.";
  std::string failed = std::string("Error creating ") + fileName;
  CreateDataFile(fileName, spec, {created.c_str(), failed.c_str(), false});
}

}  // namespace mail
