// Fixtures for the mail tools' end-to-end tests: mail index files and old
// mail files made and read back through the record manager's C++ interface,
// with their layouts written out here on their own terms.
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

namespace mailfixtures {

using Bytes = std::vector<uint8_t>;

// Offsets in a mail index record (275 bytes).
constexpr size_t kRecordLength = 275;
constexpr size_t kMsgId = 2;
constexpr size_t kNameD = 36;
constexpr size_t kWordB = 42;
constexpr size_t kTextA = 44;
constexpr size_t kTextB = 76;
constexpr size_t kWordD = 138;
constexpr size_t kTitle = 140;
constexpr size_t kStringA = 221;
constexpr size_t kSetA = 262;

// Offsets in an old mail record (211 bytes).
constexpr size_t kOldRecordLength = 211;
constexpr size_t kOldTitle = 76;
constexpr size_t kOldStringA = 157;

inline void PutWord(Bytes& record, size_t offset, uint16_t value) {
  record[offset] = static_cast<uint8_t>(value & 0xFF);
  record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline uint16_t GetWord(const Bytes& record, size_t offset) {
  return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

inline void PutCharacters(Bytes& record, size_t offset, size_t width, const std::string& text) {
  std::memset(record.data() + offset, ' ', width);
  std::memcpy(record.data() + offset, text.data(), text.size() < width ? text.size() : width);
}

inline std::string Characters(const Bytes& record, size_t offset, size_t width) {
  return std::string(reinterpret_cast<const char*>(record.data() + offset), width);
}

inline Bytes CreationSpecBytes(uint16_t recordLength, uint16_t keys, std::vector<KeySegmentSpec> segments) {
  return BuildCreationSpec(recordLength, 1024, keys, segments).bytes;
}

// The eleven segments of the mail index, in the order the file's spec holds
// them.
inline std::vector<recordmanager::KeySegment> MailIndexSegments() {
  return {{1, 2, 0x0004, 0x00},  {3, 12, 0x000A, 0x20}, {15, 1, 0x0013, 0x00}, {1, 2, 0x0007, 0x00},
          {16, 1, 0x0013, 0x00}, {1, 2, 0x0007, 0x00},  {37, 6, 0x001B, 0x20}, {43, 2, 0x000F, 0x00},
          {19, 6, 0x0003, 0x00}, {25, 6, 0x0003, 0x00}, {31, 6, 0x0003, 0x00}};
}

inline Bytes MailIndexSpec() {
  std::vector<KeySegmentSpec> segments;
  for (const recordmanager::KeySegment& s : MailIndexSegments())
    segments.push_back({s.position, s.length, s.flags, s.nullValue});
  return CreationSpecBytes(kRecordLength, 8, segments);
}

// A mail index of the right record length whose only key admits duplicate
// message numbers: it can hold what a proper index would refuse, as an
// index written by another program might.
inline Bytes LooseMailIndexSpec() { return CreationSpecBytes(kRecordLength, 1, {{1, 2, 0x0005, 0}}); }

inline Bytes OldMailFileSpec() { return CreationSpecBytes(kOldRecordLength, 1, {{1, 2, 0x0004, 0}}); }
inline Bytes LooseOldMailFileSpec() { return CreationSpecBytes(kOldRecordLength, 1, {{1, 2, 0x0005, 0}}); }

// A message record whose every byte depends on `seed` and its place, with a
// blank MsgId unless one is given; texts of a legal length.
inline Bytes MailRecord(uint16_t msgNumber, uint8_t seed, const std::string& msgId = "") {
  Bytes record(kRecordLength);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
  PutWord(record, 0, msgNumber);
  PutCharacters(record, kMsgId, 12, msgId);
  record[kTitle] = static_cast<uint8_t>(seed % 81);
  record[kStringA] = static_cast<uint8_t>(seed % 41);
  return record;
}

inline Bytes OldMailRecord(uint16_t msgNumber, uint8_t seed, uint8_t titleLength, uint8_t stringLength,
                           const std::string& msgId = "") {
  Bytes record(kOldRecordLength);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(seed * 13 + i * 5 + 2);
  PutWord(record, 0, msgNumber);
  PutCharacters(record, kMsgId, 12, msgId);
  record[kOldTitle] = titleLength;
  record[kOldStringA] = stringLength;
  return record;
}

// A record-manager file holding `records` in this physical order.
inline void MakeFile(const std::filesystem::path& path, const Bytes& creationSpec,
                     const std::vector<Bytes>& records) {
  ASSERT_EQ(recordmanager::CreateFile(path.string(), creationSpec, true), recordmanager::kSuccess) << path;
  std::unique_ptr<recordmanager::RecordFile> file;
  ASSERT_EQ(recordmanager::OpenFile(path.string(), recordmanager::kOpenNormal, file), recordmanager::kSuccess);
  for (const Bytes& record : records) ASSERT_EQ(file->Insert(record), recordmanager::kSuccess);
  ASSERT_EQ(file->Close(), recordmanager::kSuccess);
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

// The record manager's own description of a file's layout.
inline recordmanager::FileDescription Describe(const std::filesystem::path& path) {
  std::unique_ptr<recordmanager::RecordFile> file;
  recordmanager::FileDescription description;
  EXPECT_EQ(recordmanager::OpenFile(path.string(), recordmanager::kOpenReadOnly, file), recordmanager::kSuccess);
  if (!file) return description;
  description = file->Description();
  file->Close();
  return description;
}

// Checks that `path` has the mail index layout, key for key.
inline void ExpectMailIndexLayout(const std::filesystem::path& path) {
  recordmanager::FileDescription description = Describe(path);
  EXPECT_EQ(description.recordLength, kRecordLength);
  EXPECT_EQ(description.pageSize, 1024);
  EXPECT_EQ(description.keyCount, 8);
  std::vector<recordmanager::KeySegment> expected = MailIndexSegments();
  ASSERT_EQ(description.segments.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(description.segments[i].position, expected[i].position) << "segment " << i;
    EXPECT_EQ(description.segments[i].length, expected[i].length) << "segment " << i;
    EXPECT_EQ(description.segments[i].flags, expected[i].flags) << "segment " << i;
    EXPECT_EQ(description.segments[i].nullValue, expected[i].nullValue) << "segment " << i;
  }
}

// Screen lines joined with the console's line end.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string screen;
  for (const std::string& line : lines) screen += line + "\r\n";
  return screen;
}

}  // namespace mailfixtures
