// Helpers shared by the record manager's tests: the scratch directory all
// tests use, and creation specs written out byte by byte.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recordmanager/env.h"
#include "recordmanager/file_format.h"
#include "recordmanager/little_endian.h"
#include "recordmanager/record_manager.h"
#include "tests/support/scratch_directory.h"

namespace recordmanager::testing {

// The system's own Env, for a test Env to forward to: taken once every
// Env a test set before is gone.
inline Env& PosixEnv() {
  SetEnv(nullptr);
  return CurrentEnv();
}

// The scratch directory all tests use, by the name these tests know it by.
using TempDirectory = testsupport::ScratchDirectory;

inline void PutWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value) { StoreWordAt(&bytes[at], value); }

inline std::vector<uint8_t> Spec(uint16_t recordLength, uint16_t pageSize, uint16_t keys,
                                 const std::vector<KeySegment>& segments) {
  std::vector<uint8_t> spec(16 + 16 * segments.size(), 0);
  PutWord(spec, 0, recordLength);
  PutWord(spec, 2, pageSize);
  PutWord(spec, 4, keys);
  for (size_t i = 0; i < segments.size(); ++i) {
    size_t at = 16 + 16 * i;
    PutWord(spec, at, segments[i].position);
    PutWord(spec, at + 2, segments[i].length);
    PutWord(spec, at + 4, segments[i].flags);
    spec[at + 11] = segments[i].nullValue;
  }
  return spec;
}

// The mail index: 275-byte records, eight keys over eleven segments.
inline std::vector<uint8_t> MailIndexSpec() {
  return Spec(275, 1024, 8,
              {{1, 2, 0x0004, 0},
               {3, 12, 0x000A, 0x20},
               {15, 1, 0x0013, 0},
               {1, 2, 0x0007, 0},
               {16, 1, 0x0013, 0},
               {1, 2, 0x0007, 0},
               {37, 6, 0x001B, 0x20},
               {43, 2, 0x000F, 0},
               {19, 6, 0x0003, 0},
               {25, 6, 0x0003, 0},
               {31, 6, 0x0003, 0}});
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline std::vector<uint8_t> Copy(std::span<const uint8_t> bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
    std::fclose(in);
  }
  return bytes;
}

// The bytes of a file as a program killed after its Create leaves them:
// the mark of a clean Close vouches for the header alone, so that what
// follows keeps the torn-end rule of a file not closed cleanly.
inline std::string AsIfNeverClosed(std::string bytes) {
  std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  FileHeader header;
  if (!DecodeFileHeader(file, header) || header.slotOffset == 0) return bytes;
  std::vector<uint8_t> mark = EncodeMark(header.logStart, header.imageSeed);
  bytes.replace(header.slotOffset, mark.size(), reinterpret_cast<const char*>(mark.data()), mark.size());
  return bytes;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
}

// Lines of this process's memory map that name `path`.
inline std::vector<std::string> MappingsOf(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> lines;
  for (std::string line; std::getline(maps, line);) {
    if (line.find(path) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

inline uint64_t InodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

}  // namespace recordmanager::testing
