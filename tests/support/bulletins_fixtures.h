// Fixtures for the bulletin forwarding tools' tests: the layouts of the
// station, forwarding and old bulletin files and records, written out here on
// their own terms.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/record_files.h"

namespace bulletinfixtures {

using recordfiles::Bytes;
using recordfiles::CreationSpecBytes;
using recordfiles::Describe;
using recordfiles::kPhysicalOrder;
using recordfiles::MakeFile;
using recordfiles::PutCharacters;
using recordfiles::PutWord;
using recordfiles::ReadRecords;

// BULLSTNS.BTR: 18 bytes, key 0 the name at 1, key 1 the number at 7 (a null
// key on 0).
inline Bytes StationFileSpec() { return CreationSpecBytes(18, 2, {{1, 6, 0x0002, 0}, {7, 2, 0x000E, 0}}); }

// BULLFWDS.BTR: 19 bytes, key 0 the forward name.
inline Bytes ForwardingFileSpec() { return CreationSpecBytes(19, 1, {{1, 6, 0x0002, 0}}); }

// An old bulletin file as some other program made it: 18-byte records keyed
// on the name at position 3, duplicates allowed.
inline Bytes OldBulletinFileSpec() { return CreationSpecBytes(18, 1, {{3, 6, 0x0003, 0}}); }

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

// Screen lines, each ended by CR LF.
inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string screen;
  for (const std::string& line : lines) screen += line + "\r\n";
  return screen;
}

}  // namespace bulletinfixtures
