// The record manager's C++ interface, for rmutil, for the library's public face
// (api/bbsrm.cpp wraps it, so this one may change) and for tests. The
// utilities never use it: they reach the record manager only through
// interrupt 0x7B (see platform/record_manager_interrupt.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recordmanager/creation_spec.h"
#include "recordmanager/env.h"
#include "recordmanager/interrupt_contract.h"
#include "recordmanager/status.h"

namespace recordmanager {

// The open modes and key flags are those of the interrupt contract.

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

struct CreateOptions {
  // An existing file is replaced atomically; without it an existing file is
  // an error (kCreateIoError).
  bool replace = false;
  // The owner, group and permissions the new file is given on its
  // descriptor before it takes its name: a copy made from another file
  // takes that file's (OwnershipOf). Without it a new file gets the
  // creator's and the umask's, and a replaced file keeps the one it
  // replaces.
  std::optional<FileOwnership> ownership;
};

// Creates `name` empty from a creation spec (16-byte header, 16 bytes per
// segment). A name that differs from an existing file's only in letter case
// names that file. A directory that may not be written gets kReadOnlyWrite,
// a missing one kFileNotFound.
Status CreateFile(const std::string& name, std::span<const uint8_t> creationSpec, const CreateOptions& options);
inline Status CreateFile(const std::string& name, std::span<const uint8_t> creationSpec, bool replace) {
  return CreateFile(name, creationSpec, CreateOptions{replace, std::nullopt});
}

class RecordFile {
 public:
  virtual ~RecordFile() = default;

  virtual Status Close() = 0;

  virtual Status Insert(std::span<const uint8_t> record) = 0;
  // Tells that about `count` records are about to be inserted (a load from
  // a file of known length): room for their places and for their unique
  // keys' checks is made at once, where it would grow, and be copied into
  // fresh memory, step by step. Changes nothing else, and what is told need
  // not be inserted.
  virtual void ExpectInserts(size_t count) = 0;
  virtual Status Update(std::span<const uint8_t> record) = 0;
  // Removes the current record from the file and every key. Get Next and
  // Step Next go on from where it stood.
  virtual Status Delete() = 0;

  // Reads. On success `record` views the record (valid until the next call
  // on this file) and `key` the value of key `keyNumber` in it.
  virtual Status GetFirst(int keyNumber, std::span<const uint8_t>& record) = 0;
  virtual Status GetNext(int keyNumber, std::span<const uint8_t>& record) = 0;
  virtual Status GetEqual(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) = 0;
  virtual Status StepNext(std::span<const uint8_t>& record) = 0;

  // Reads by range and backwards on key `keyNumber`. Each sets the
  // position as the reads above do, so that Get Next and Get Previous go on
  // from the record it found; past either end, kEndOfFile. Equal keys come
  // in the order they were inserted forwards and in the reverse backwards:
  // Get Greater Or Equal finds the first inserted of a value, Get Less Or
  // Equal the last. `keyValue` is as Get Equal takes it (kKeyBufferTooShort
  // when shorter than the key).
  virtual Status GetGreater(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) = 0;
  virtual Status GetGreaterOrEqual(int keyNumber, std::span<const uint8_t> keyValue,
                                   std::span<const uint8_t>& record) = 0;
  virtual Status GetLess(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) = 0;
  virtual Status GetLessOrEqual(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) = 0;
  virtual Status GetLast(int keyNumber, std::span<const uint8_t>& record) = 0;
  // The record before the current one in the order of key `keyNumber`:
  // as Get Next, kInvalidPositioning without a current record and
  // kDifferentKeyNumber when positioned on another key.
  virtual Status GetPrevious(int keyNumber, std::span<const uint8_t>& record) = 0;

  // Returns once every write that returned before it, of any handle and
  // any process, is on the disk: what accelerated mode gathered is written
  // out first. A power cut after it loses none of them.
  virtual Status Sync() = 0;
  // Every record that is part of key `keyNumber`, in the order Get First and
  // Get Next give them, each where the open holds it (every one
  // Description().recordLength bytes, valid until the next change to the
  // file or its Close). Changes no position. A caller may read them on
  // several threads at once, where a walk by Get Next reads one at a time.
  virtual Status RecordsInKeyOrder(int keyNumber, std::vector<const uint8_t*>& records) = 0;
  // The same from the record Get Greater Or Equal finds for `keyValue` on:
  // rmutil save --from.
  virtual Status RecordsInKeyOrderFrom(int keyNumber, std::span<const uint8_t> keyValue,
                                       std::vector<const uint8_t*>& records) = 0;

  // The value of key `keyNumber` in `record`, as Get Equal takes it and as a
  // read returns it in the key buffer.
  virtual std::vector<uint8_t> KeyValue(int keyNumber, std::span<const uint8_t> record) const = 0;

  // The length of key `keyNumber`'s value; 0 for a key the file does not have.
  virtual size_t KeyLength(int keyNumber) const = 0;

  // Writes the value of key `keyNumber` in `record` to `value`, which holds
  // KeyLength(keyNumber) bytes; the interrupt face uses it to fill a key
  // buffer without building a vector per read.
  virtual void WriteKeyValue(int keyNumber, std::span<const uint8_t> record, uint8_t* value) const = 0;

  // The creation spec the file was made with (header and segments), such as
  // CreateFile takes it: rmutil copies a file's layout with it.
  virtual std::vector<uint8_t> CreationSpec() const = 0;

  virtual const FileDescription& Description() const = 0;
  // The length of every record and the number of keys: the layout, which
  // no request changes, without counting the records as Description does.
  virtual uint16_t RecordLength() const = 0;
  virtual uint16_t KeyCount() const = 0;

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

  // The device and inode of the file this open holds, so that a caller can
  // tell whether another name is this very file.
  virtual bool Identity(uint64_t& device, uint64_t& inode) const = 0;
};

// How an open does its work. The defaults serve every program; a test sets
// a field to reach with a small file a path that only a big one takes.
struct OpenOptions {
  // A file of at least this many bytes is mapped at Open; a smaller one is
  // read, which costs less than setting up a mapping and its page faults.
  size_t mapFilesFrom = 256 << 10;
  // The file grows by reservations at its end: the first of
  // `firstReservation` bytes, each next twice the last up to
  // `reservationLimit`. 0 and 0 reserve exactly what each append needs.
  uint64_t firstReservation = 64 << 10;
  uint64_t reservationLimit = 8 << 20;
  // Hold the file alone, as an accelerated open does: 85 while anyone else
  // has it open, and for anyone else while this open lasts (rmutil's bulk
  // commands).
  bool alone = false;
  // Build every key's order as the file is read, instead of at the first
  // request that needs it: for a program that keeps the file open and
  // asks by its keys, so that no request waits for an order to be built.
  bool buildKeysAtOpen = false;
};

// Opens `name` in one of the open modes (kOpenNormal, kOpenAccelerated, kOpenReadOnly).
Status OpenFile(const std::string& name, int openMode, std::unique_ptr<RecordFile>& file,
                const OpenOptions& options = OpenOptions());

// False when `name` no longer names the file `file` holds open: a program
// that ignores the lock replaced or removed it.
bool StillNamedBy(const RecordFile& file, const std::string& name);

// Why the file-system rules refused the last Open or Create (a link not
// followed, several spellings of a name, not a regular file, permission):
// one line naming the file, empty when there is none. Taking it clears it.
std::string TakeRefusalReason();

// A file made from another must not be seen by more eyes than the one it
// was made from. Both calls go by the descriptors the opens hold, never by
// a name, which another account may point elsewhere in a directory it may
// write.
//
// The owner, group and permissions of the file `file` holds open.
Status OwnershipOf(const RecordFile& file, FileOwnership& ownership);

// Whether `file` holds the very file (device and inode) that this
// process's latest Create of its name put in place: in a directory others
// may write, the name may stand for another file by the time it is opened.
bool MadeByLatestCreate(const RecordFile& file);

// Gives the file `copy` holds open the permissions, group and (where this
// process may, as root) owner of the file `model` holds open, but only when
// MadeByLatestCreate(copy). Otherwise changes nothing, returns
// kInvalidFileName and tells why (TakeRefusalReason).
Status GiveOwnershipOf(const RecordFile& model, RecordFile& copy);

}  // namespace recordmanager
