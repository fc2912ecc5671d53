/*
 * Derives the creation spec of USERFILE.BTR from the size of UserRecord and creates the file from
 * it, so a changed record size carries over to the file.
 */
#include "users/user_file.h"

#include "users/user_record.h"
#include "utility/operations.h"
#include "utility/report_lines.h"

namespace users {

using namespace utility;

FileCreationSpec UserFileCreationSpec() {
  static constexpr KeySegmentSpec kSegments[] = {
      {1, 6, 0, 0},  // UserId: unique, not modifiable, a byte string
  };
  return BuildCreationSpec(sizeof(UserRecord), 1024, 1, kSegments);
}

void CreateUserFile(const char* failureLine) {
  FileCreationSpec spec = UserFileCreationSpec();
  CreateDataFile(kUserFileName, spec, {"USERFILE.BTR created ok.", failureLine, false});
}

}  // namespace users
