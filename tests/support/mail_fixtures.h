// Fixtures for the mail tools' end-to-end tests: the layouts of mail index
// and old mail files and records, written out here on their own terms.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recordmanager/record_manager.h"
#include "tests/support/record_files.h"
#include "utility/creation_spec.h"

namespace mailfixtures {

using recordfiles::Bytes;
using recordfiles::Characters;
using recordfiles::CreationSpecBytes;
using recordfiles::Describe;
using recordfiles::GetWord;
using recordfiles::kPhysicalOrder;
using recordfiles::MakeFile;
using recordfiles::PutCharacters;
using recordfiles::PutWord;
using recordfiles::ReadRecords;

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

// The eleven segments of the mail index, in the order the file's spec holds
// them.
inline std::vector<recordmanager::KeySegment> MailIndexSegments() {
  return {{1, 2, 0x0004, 0x00},  {3, 12, 0x000A, 0x20}, {15, 1, 0x0013, 0x00}, {1, 2, 0x0007, 0x00},
          {16, 1, 0x0013, 0x00}, {1, 2, 0x0007, 0x00},  {37, 6, 0x001B, 0x20}, {43, 2, 0x000F, 0x00},
          {19, 6, 0x0003, 0x00}, {25, 6, 0x0003, 0x00}, {31, 6, 0x0003, 0x00}};
}

inline Bytes MailIndexSpec() {
  std::vector<utility::KeySegmentSpec> segments;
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
