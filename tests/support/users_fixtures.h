// Fixtures for the user tools' end-to-end tests: old and new user files made
// and read back through the record manager's C++ interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/recordmanager/record_manager.h"
#include "recmgr/creation_spec.h"

namespace usersfixtures {

using Bytes = std::vector<uint8_t>;

inline void PutWord(Bytes& record, size_t offset, uint16_t value) {
  record[offset] = static_cast<uint8_t>(value & 0xFF);
  record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// A length-prefixed text field: the length byte as given, then as many of
// `characters` as fit in `width` bytes after it.
inline void PutText(Bytes& record, size_t offset, size_t width, uint8_t lengthByte,
                    const std::string& characters) {
  record[offset] = lengthByte;
  std::memcpy(record.data() + offset + 1, characters.data(),
              characters.size() < width ? characters.size() : width);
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

inline Bytes CreationSpecBytes(uint16_t recordLength, std::vector<KeySegmentSpec> segments) {
  return BuildCreationSpec(recordLength, 1024, static_cast<uint16_t>(segments.size()), segments).bytes;
}

inline Bytes UserFileSpec() { return CreationSpecBytes(110, {{1, 6, 0, 0}}); }

// A record-manager file holding `records` in this physical order.
inline void MakeFile(const std::filesystem::path& path, const Bytes& creationSpec,
                     const std::vector<Bytes>& records) {
  ASSERT_EQ(recordmanager::CreateFile(path.string(), creationSpec, true), recordmanager::kSuccess);
  std::unique_ptr<recordmanager::RecordFile> file;
  ASSERT_EQ(recordmanager::OpenFile(path.string(), recordmanager::kOpenNormal, file), recordmanager::kSuccess);
  for (const Bytes& record : records) ASSERT_EQ(file->Insert(record), recordmanager::kSuccess);
  ASSERT_EQ(file->Close(), recordmanager::kSuccess);
}

// BBSUSER.BTR with key 0 the identifier; duplicates allowed so that a test
// can hand the conversion two users of one identifier.
inline void MakeOldUserFile(const std::filesystem::path& directory, const std::vector<OldUser>& users) {
  std::vector<Bytes> records;
  for (const OldUser& user : users) records.push_back(OldUserBytes(user));
  MakeFile(directory / "BBSUSER.BTR", CreationSpecBytes(41, {{1, 6, kKeyDuplicates, 0}}), records);
}

// Every record of a file, in key-0 order or, with `physical`, in the order
// they were stored.
inline std::vector<Bytes> ReadRecords(const std::filesystem::path& path, bool physical = false) {
  std::vector<Bytes> records;
  std::unique_ptr<recordmanager::RecordFile> file;
  recordmanager::Status status = recordmanager::OpenFile(path.string(), recordmanager::kOpenReadOnly, file);
  EXPECT_EQ(status, recordmanager::kSuccess) << path;
  if (status != recordmanager::kSuccess) return records;
  std::span<const uint8_t> record;
  status = physical ? file->StepNext(record) : file->GetFirst(0, record);
  while (status == recordmanager::kSuccess) {
    records.emplace_back(record.begin(), record.end());
    status = physical ? file->StepNext(record) : file->GetNext(0, record);
  }
  EXPECT_EQ(status, recordmanager::kEndOfFile) << path;
  EXPECT_EQ(file->Close(), recordmanager::kSuccess);
  return records;
}

}  // namespace usersfixtures
