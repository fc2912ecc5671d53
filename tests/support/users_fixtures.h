// Fixtures for the user tools' end-to-end tests: the layouts of old and new
// user records and files.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/record_files.h"
#include "utility/creation_spec.h"

namespace usersfixtures {

using recordfiles::Bytes;
using recordfiles::kPhysicalOrder;
using recordfiles::MakeFile;
using recordfiles::PutWord;
using recordfiles::ReadRecords;

// A length-prefixed text field: the length byte as given, then as many of
// `characters` as fit in `width` bytes after it.
inline void PutText(Bytes& record, size_t offset, size_t width, uint8_t lengthByte, const std::string& characters) {
  record[offset] = lengthByte;
  std::memcpy(record.data() + offset + 1, characters.data(), characters.size() < width ? characters.size() : width);
}

// The fields of an old user record, in their own terms.
struct OldUser {
  std::string id;  // 6 characters
  uint8_t valueLength = 0;
  std::string valueCharacters;
  uint16_t date1 = 0, time1 = 0, word1 = 0;
  uint16_t date2 = 0, time2 = 0, date3 = 0, time3 = 0;
  uint16_t word2 = 0, word3 = 0;
  uint8_t textLength = 0;
  std::string textCharacters;  // up to 12
  uint8_t byte = 0;
  uint8_t filler = 0;  // fills the bytes beyond each text
};

inline Bytes OldUserBytes(const OldUser& user) {
  Bytes record(41, user.filler);
  std::memcpy(record.data(), user.id.data(), 6);
  PutText(record, 6, 2, user.valueLength, user.valueCharacters);
  PutWord(record, 9, user.date1);
  PutWord(record, 11, user.time1);
  PutWord(record, 13, user.word1);
  PutWord(record, 15, user.date2);
  PutWord(record, 17, user.time2);
  PutWord(record, 19, user.date3);
  PutWord(record, 21, user.time3);
  PutWord(record, 23, user.word2);
  PutWord(record, 25, user.word3);
  PutText(record, 27, 12, user.textLength, user.textCharacters);
  record[40] = user.byte;
  return record;
}

// The user record the conversion must make of `user`, given the value
// expected of its text: laid out from the user record's own table, stamps
// time word first, everything else zero.
inline Bytes ConvertedUserBytes(const OldUser& user, uint8_t value) {
  Bytes record(110, 0);
  std::memcpy(record.data(), user.id.data(), 6);
  record[6] = value;
  PutWord(record, 7, user.time1);
  PutWord(record, 9, user.date1);
  PutWord(record, 11, user.time2);
  PutWord(record, 13, user.date2);
  PutWord(record, 15, user.time3);
  PutWord(record, 17, user.date3);
  PutWord(record, 19, user.word1);
  PutWord(record, 21, user.word2);
  PutWord(record, 23, user.word3);
  uint8_t length = user.textLength < 12 ? user.textLength : 12;
  PutText(record, 25, length, length, user.textCharacters);
  record[38] = user.byte;
  return record;
}

// One key per segment.
inline Bytes CreationSpecBytes(uint16_t recordLength, std::vector<utility::KeySegmentSpec> segments) {
  return recordfiles::CreationSpecBytes(recordLength, static_cast<uint16_t>(segments.size()), segments);
}

inline Bytes UserFileSpec() { return CreationSpecBytes(110, {{1, 6, 0, 0}}); }

// BBSUSER.BTR with key 0 the identifier; duplicates allowed so that a test
// can hand the conversion two users of one identifier.
inline void MakeOldUserFile(const std::filesystem::path& directory, const std::vector<OldUser>& users) {
  std::vector<Bytes> records;
  for (const OldUser& user : users) records.push_back(OldUserBytes(user));
  MakeFile(directory / "BBSUSER.BTR", CreationSpecBytes(41, {{1, 6, utility::kKeyDuplicates, 0}}), records);
}

}  // namespace usersfixtures
