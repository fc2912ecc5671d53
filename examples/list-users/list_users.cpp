// Lists the users of a board's user file, in the order of their
// identifiers: one line each, the identifier and the user's value. The same
// program as list_users.c, over the C++ API (bbsrm/bbsrm.hpp).
//
//   list_users_cpp [USERFILE.BTR]
#include <bbsrm/bbsrm.hpp>
#include <cstdio>
#include <string>

namespace {

// The user record: the identifier (6 characters, blank-filled) at offset 0
// and the value byte at offset 6; key 0 is the identifier.
constexpr uint16_t kUserRecordLength = 110;
constexpr size_t kUserIdLength = 6;
constexpr size_t kUserValueOffset = 6;

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "USERFILE.BTR";
  bbsrm::File file;
  bbsrm::Status status = file.Open(name, bbsrm::OpenMode::kReadOnly);
  if (status != bbsrm::Status::kSuccess) {
    std::fprintf(stderr, "list_users_cpp: %s: %s\n", name.c_str(), bbsrm::StatusText(status));
    return 2;
  }
  if (file.FileLayout().recordLength != kUserRecordLength) {
    std::fprintf(stderr, "list_users_cpp: %s: not a user file\n", name.c_str());
    return 2;
  }
  bbsrm::Record record;
  for (status = file.GetFirst(0, record); status == bbsrm::Status::kSuccess; status = file.GetNext(0, record)) {
    std::printf("%.*s %u\n", static_cast<int>(kUserIdLength), reinterpret_cast<const char*>(record.data()),
                static_cast<unsigned>(record[kUserValueOffset]));
  }
  if (status != bbsrm::Status::kEndOfFile) {
    std::fprintf(stderr, "list_users_cpp: %s: %s\n", name.c_str(), bbsrm::StatusText(status));
    return 1;
  }
  return 0;
}
