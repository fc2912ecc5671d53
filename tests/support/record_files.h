// Record-manager files for the tests, made and read back through the record
// manager's C++ interface, with records handled as plain bytes laid out by
// the test on its own terms.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "recordmanager/little_endian.h"
#include "recordmanager/record_manager.h"
#include "utility/creation_spec.h"

namespace recordfiles {

using Bytes = std::vector<uint8_t>;

// The key number ReadRecords takes for physical order.
constexpr int kPhysicalOrder = -1;

inline void PutWord(Bytes& record, size_t offset, uint16_t value) { StoreWordAt(&record[offset], value); }

inline uint16_t GetWord(const Bytes& record, size_t offset) { return LoadWordAt(&record[offset]); }

// `text` in a field of `width` characters, blank-filled, cut to fit.
inline void PutCharacters(Bytes& record, size_t offset, size_t width, const std::string& text) {
  std::memset(record.data() + offset, ' ', width);
  std::memcpy(record.data() + offset, text.data(), text.size() < width ? text.size() : width);
}

inline std::string Characters(const Bytes& record, size_t offset, size_t width) {
  return std::string(reinterpret_cast<const char*>(record.data() + offset), width);
}

// The bytes of plain byte-exact record structs, one Bytes each.
template <typename Record>
std::vector<Bytes> AsBytes(const std::vector<Record>& records) {
  static_assert(std::is_trivially_copyable_v<Record>);
  std::vector<Bytes> bytes;
  for (const Record& record : records) {
    const uint8_t* first = reinterpret_cast<const uint8_t*>(&record);
    bytes.emplace_back(first, first + sizeof record);
  }
  return bytes;
}

// A creation spec with a page size of 1024.
inline Bytes CreationSpecBytes(uint16_t recordLength, uint16_t keys, std::vector<utility::KeySegmentSpec> segments) {
  return utility::BuildCreationSpec(recordLength, 1024, keys, segments).bytes;
}

// A record-manager file holding `records` in this physical order, replacing
// any file of that name.
inline void MakeFile(const std::filesystem::path& path, std::span<const uint8_t> creationSpec,
                     const std::vector<Bytes>& records) {
  ASSERT_EQ(recordmanager::CreateFile(path.string(), creationSpec, true), recordmanager::kSuccess) << path;
  std::unique_ptr<recordmanager::RecordFile> file;
  ASSERT_EQ(recordmanager::OpenFile(path.string(), recordmanager::kOpenNormal, file), recordmanager::kSuccess) << path;
  for (const Bytes& record : records) ASSERT_EQ(file->Insert(record), recordmanager::kSuccess) << path;
  ASSERT_EQ(file->Close(), recordmanager::kSuccess) << path;
}

// Every record of a file in the order of key `keyNumber`, or in the order
// they were stored with kPhysicalOrder. A file that cannot be read to its end
// fails the test.
inline std::vector<Bytes> ReadRecords(const std::filesystem::path& path, int keyNumber = 0) {
  std::vector<Bytes> records;
  std::unique_ptr<recordmanager::RecordFile> file;
  recordmanager::Status status = recordmanager::OpenFile(path.string(), recordmanager::kOpenReadOnly, file);
  EXPECT_EQ(status, recordmanager::kSuccess) << path;
  if (status != recordmanager::kSuccess) return records;
  bool physical = keyNumber == kPhysicalOrder;
  std::span<const uint8_t> record;
  status = physical ? file->StepNext(record) : file->GetFirst(keyNumber, record);
  while (status == recordmanager::kSuccess) {
    records.emplace_back(record.begin(), record.end());
    status = physical ? file->StepNext(record) : file->GetNext(keyNumber, record);
  }
  EXPECT_EQ(status, recordmanager::kEndOfFile) << path;
  EXPECT_EQ(file->Close(), recordmanager::kSuccess) << path;
  return records;
}

// A flag for physical order would read key 1: say kPhysicalOrder.
std::vector<Bytes> ReadRecords(const std::filesystem::path& path, bool physical) = delete;

// The record manager's own description of a file's layout.
inline recordmanager::FileDescription Describe(const std::filesystem::path& path) {
  std::unique_ptr<recordmanager::RecordFile> file;
  recordmanager::FileDescription description;
  EXPECT_EQ(recordmanager::OpenFile(path.string(), recordmanager::kOpenReadOnly, file), recordmanager::kSuccess)
      << path;
  if (!file) return description;
  description = file->Description();
  file->Close();
  return description;
}

}  // namespace recordfiles
