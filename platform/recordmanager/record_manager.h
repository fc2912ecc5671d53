// The record manager's C++ interface, for rmutil and for tests. The
// utilities never use it: they reach the record manager only through
// interrupt 0x7B (see platform/record_manager_interrupt.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/recordmanager/status.h"

namespace recordmanager {

// Open modes, as the key number of an Open request carries them.
constexpr int kOpenNormal = 0;
constexpr int kOpenAccelerated = -1;
constexpr int kOpenReadOnly = -2;

// Key flags of a segment.
constexpr uint16_t kKeyDuplicates = 0x0001;
constexpr uint16_t kKeyModifiable = 0x0002;
constexpr uint16_t kKeyBinary = 0x0004;
constexpr uint16_t kKeyNull = 0x0008;
constexpr uint16_t kKeySegmented = 0x0010;

struct KeySegment {
  uint16_t position = 0;  // 1-based
  uint16_t length = 0;
  uint16_t flags = 0;
  uint8_t nullValue = 0;
};

// A file's creation spec, decoded: what `stat` shows.
struct FileDescription {
  uint16_t recordLength = 0;
  uint16_t pageSize = 0;
  uint16_t keyCount = 0;
  uint64_t recordCount = 0;
  std::vector<KeySegment> segments;  // in spec order
  // The file ends in the mark its last Close wrote: nobody wrote to it
  // since, so no end of it can be torn.
  bool closedCleanly = false;
};

// A damaged place of a file, as `rmutil check` lists it: where it lies in
// the file, how long it is, and what it held.
struct DamagedPiece {
  enum class Kind {
    kHeaderCopy,    // one of the two header copies (the other was used)
    kRecordImages,  // whole record images: records or their updates lost
    kUnknownBytes,  // bytes that are no image, or an image out of place
  };
  Kind kind;
  uint64_t offset;
  uint64_t length;
};

// What an open found in the file beyond its records.
struct FileCondition {
  std::vector<DamagedPiece> damage;  // in the order of their offsets
  uint64_t tornEndOffset = 0;        // what a killed write left: not damage
  uint64_t tornEndLength = 0;        // 0 when there is none
  uint64_t imageSize = 0;
};

// Creates `name` empty from a creation spec (16-byte header, 16 bytes per
// segment). With `replace` an existing file is replaced atomically;
// without it an existing file is an error (kCreateIoError). A name that
// differs from an existing file's only in letter case names that file.
Status CreateFile(const std::string& name, std::span<const uint8_t> creationSpec, bool replace);

class RecordFile {
 public:
  virtual ~RecordFile() = default;

  virtual Status Close() = 0;

  virtual Status Insert(std::span<const uint8_t> record) = 0;
  virtual Status Update(std::span<const uint8_t> record) = 0;

  // Reads. On success `record` views the record (valid until the next call
  // on this file) and `key` the value of key `keyNumber` in it.
  virtual Status GetFirst(int keyNumber, std::span<const uint8_t>& record) = 0;
  virtual Status GetNext(int keyNumber, std::span<const uint8_t>& record) = 0;
  virtual Status GetEqual(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) = 0;
  virtual Status StepNext(std::span<const uint8_t>& record) = 0;

  // The value of key `keyNumber` in `record`, as Get Equal takes it and as a
  // read returns it in the key buffer.
  virtual std::vector<uint8_t> KeyValue(int keyNumber, std::span<const uint8_t> record) const = 0;

  // The length of key `keyNumber`'s value; 0 for a key the file does not have.
  virtual size_t KeyLength(int keyNumber) const {
    std::vector<uint8_t> record(Description().recordLength, 0);
    return KeyValue(keyNumber, record).size();
  }

  // Writes the value of key `keyNumber` in `record` to `value`, which holds
  // KeyLength(keyNumber) bytes; the interrupt face uses it to fill a key
  // buffer without building a vector per read.
  virtual void WriteKeyValue(int keyNumber, std::span<const uint8_t> record, uint8_t* value) const {
    std::vector<uint8_t> key = KeyValue(keyNumber, record);
    std::copy(key.begin(), key.end(), value);
  }

  // The creation spec the file was made with (header and segments), such as
  // CreateFile takes it: rmutil copies a file's layout with it.
  virtual std::vector<uint8_t> CreationSpec() const = 0;

  virtual const FileDescription& Description() const = 0;

  // How many damaged places the file holds: Step Next reports each of them
  // with 2, while reads in key order pass over them without a word.
  virtual size_t DamagedPlaces() const = 0;

  // Every damaged place with where it lies, header copies included, and the
  // torn end if there is one.
  virtual const FileCondition& Condition() const = 0;

  // How many records the last Close could not keep: accelerated mode's
  // gathered writes that a full disk refused. The whole images before them
  // are kept.
  virtual uint64_t RecordsLostAtClose() const = 0;
};

// Opens `name` in one of the open modes above.
Status OpenFile(const std::string& name, int openMode, std::unique_ptr<RecordFile>& file);

}  // namespace recordmanager
