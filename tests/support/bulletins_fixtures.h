// Fixtures for the bulletin forwarding tools' end-to-end tests: station,
// forwarding and old bulletin files made and read back through the record
// manager's C++ interface, with their layouts written out here on their own
// terms.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/recordmanager/record_manager.h"
#include "recmgr/creation_spec.h"

namespace bulletinfixtures {

using Bytes = std::vector<uint8_t>;

inline Bytes CreationSpecBytes(uint16_t recordLength, uint16_t keys, std::vector<KeySegmentSpec> segments) {
  return BuildCreationSpec(recordLength, 1024, keys, segments).bytes;
}

// BULLSTNS.BTR: 18 bytes, key 0 the name at 1, key 1 the number at 7 (a null
// key on 0).
inline Bytes StationFileSpec() { return CreationSpecBytes(18, 2, {{1, 6, 0x0002, 0}, {7, 2, 0x000E, 0}}); }

// BULLFWDS.BTR: 19 bytes, key 0 the forward name.
inline Bytes ForwardingFileSpec() { return CreationSpecBytes(19, 1, {{1, 6, 0x0002, 0}}); }

// An old bulletin file as some other program made it: 18-byte records keyed
// on the name at position 3, duplicates allowed.
inline Bytes OldBulletinFileSpec() { return CreationSpecBytes(18, 1, {{3, 6, 0x0003, 0}}); }

inline void PutWord(Bytes& record, size_t offset, uint16_t value) {
  record[offset] = static_cast<uint8_t>(value & 0xFF);
  record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutCharacters(Bytes& record, size_t offset, size_t width, const std::string& text) {
  std::memset(record.data() + offset, ' ', width);
  std::memcpy(record.data() + offset, text.data(), text.size() < width ? text.size() : width);
}

inline Bytes StationRecord(const std::string& name, uint16_t number) {
  Bytes record(18, 0);
  PutCharacters(record, 0, 6, name);
  PutWord(record, 6, number);
  return record;
}

// An old record whose bytes after the name are not zero, so that a copy of
// them into the station record would show.
inline Bytes OldBulletinRecord(int16_t number, const std::string& name) {
  Bytes record(18);
  for (size_t i = 8; i < record.size(); ++i) record[i] = static_cast<uint8_t>(0xA0 + i);
  PutWord(record, 0, static_cast<uint16_t>(number));
  PutCharacters(record, 2, 6, name);
  return record;
}

inline Bytes ForwardingRecord(const std::string& name, std::initializer_list<unsigned> stations) {
  Bytes record(19, 0);
  PutCharacters(record, 0, 6, name);
  for (unsigned n : stations) record[6 + n / 8] = static_cast<uint8_t>(record[6 + n / 8] | (1u << (n % 8)));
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

// Every record of a file in the order of key `keyNumber`, or in physical
// order with keyNumber -1. A file that cannot be read gives one empty record,
// which no expectation matches.
inline std::vector<Bytes> ReadRecords(const std::filesystem::path& path, int keyNumber = 0) {
  std::vector<Bytes> records;
  std::unique_ptr<recordmanager::RecordFile> file;
  if (recordmanager::OpenFile(path.string(), recordmanager::kOpenReadOnly, file) != recordmanager::kSuccess) {
    return {Bytes()};
  }
  std::span<const uint8_t> record;
  recordmanager::Status status =
      keyNumber < 0 ? file->StepNext(record) : file->GetFirst(keyNumber, record);
  while (status == recordmanager::kSuccess) {
    records.emplace_back(record.begin(), record.end());
    status = keyNumber < 0 ? file->StepNext(record) : file->GetNext(keyNumber, record);
  }
  if (status != recordmanager::kEndOfFile) records.push_back(Bytes());
  file->Close();
  return records;
}

inline recordmanager::FileDescription Describe(const std::filesystem::path& path) {
  std::unique_ptr<recordmanager::RecordFile> file;
  if (recordmanager::OpenFile(path.string(), recordmanager::kOpenReadOnly, file) != recordmanager::kSuccess) {
    return {};
  }
  recordmanager::FileDescription description = file->Description();
  file->Close();
  return description;
}

// Screen lines, each ended by CR LF.
inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string screen;
  for (const std::string& line : lines) screen += line + "\r\n";
  return screen;
}

}  // namespace bulletinfixtures
