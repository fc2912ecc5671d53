// The library's C face, over its C++ one: C callers get the same operations
// with caller-owned buffers. Every length a caller gives is checked before
// anything is copied by it, so that no length (SIZE_MAX among them) makes
// the library read past a buffer or ask for memory it cannot have.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bbsrm/bbsrm.h"
#include "bbsrm/bbsrm.hpp"
#include "recordmanager/status.h"

// The header's version numbers and the project's are to be changed together.
static_assert(BBSRM_VERSION_NUMBER == BBSRM_PROJECT_VERSION_NUMBER,
              "bbsrm.h's BBSRM_VERSION_* differ from the project's version in CMakeLists.txt");

struct bbsrm_file {
  bbsrm::File file;
  uint16_t recordLength = 0;
  bbsrm::Record record;  // reused by every read
  std::vector<uint8_t> keyValue;
};

namespace {

// A creation spec holds at most 24 keys of at most 255 bytes, each segment
// at least one: more segments than that cannot make a valid file.
constexpr size_t kMostSegments = 24 * 255;

// The text bbsrm_last_reason hands out, each thread's own.
thread_local std::string reasonShown;

bbsrm_status ToC(bbsrm::Status status) { return static_cast<bbsrm_status>(status); }

// Copies a read record out; the size check comes before the read so that a
// buffer too small leaves the file's position where it was.
template <typename Read>
bbsrm_status ReadInto(bbsrm_file* file, void* record, size_t capacity, size_t* length, Read read) {
  if (file == nullptr) return BBSRM_FILE_NOT_OPEN;
  if (record == nullptr || length == nullptr || capacity < file->recordLength) return BBSRM_DATA_BUFFER_LENGTH;
  bbsrm::Status status = read(file->record);
  if (status == bbsrm::Status::kSuccess) {
    std::memcpy(record, file->record.data(), file->record.size());
    *length = file->record.size();
  }
  return ToC(status);
}

// A read from a key value: only the key's own bytes are taken from the
// caller's buffer, however long it says it is.
template <typename Read>
bbsrm_status ReadFromValue(bbsrm_file* file, int key, const void* key_value, size_t key_length, void* record,
                           size_t capacity, size_t* length, Read read) {
  if (file == nullptr) return BBSRM_FILE_NOT_OPEN;
  const size_t needed = file->file.KeyLength(key);
  if (needed == 0) return BBSRM_INVALID_KEY_NUMBER;
  if (key_value == nullptr || key_length < needed) return BBSRM_KEY_BUFFER_TOO_SHORT;
  const uint8_t* bytes = static_cast<const uint8_t*>(key_value);
  file->keyValue.assign(bytes, bytes + needed);
  return ReadInto(file, record, capacity, length,
                  [&](bbsrm::Record& into) { return read(file->file, key, file->keyValue, into); });
}

// A record to write: exactly the record length, checked before it is copied.
template <typename Write>
bbsrm_status WriteFrom(bbsrm_file* file, const void* record, size_t length, Write write) {
  if (file == nullptr) return BBSRM_FILE_NOT_OPEN;
  if (record == nullptr || length != file->recordLength) return BBSRM_DATA_BUFFER_LENGTH;
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  return ToC(write(file->file, bbsrm::Record(bytes, bytes + length)));
}

}  // namespace

extern "C" {

// The engine's texts, the ones rmutil and the utilities show too.
const char* bbsrm_status_text(int status) { return recordmanager::StatusText(status); }

const char* bbsrm_version(void) { return BBSRM_VERSION_STRING; }

int bbsrm_version_number(void) { return BBSRM_VERSION_NUMBER; }

// The text handed out last stays where it is while the reason is the same.
const char* bbsrm_last_reason(void) {
  std::string reason = bbsrm::LastReason();
  if (reason != reasonShown) reasonShown = std::move(reason);
  return reasonShown.c_str();
}

bbsrm_status bbsrm_use_process_services(unsigned services) { return ToC(bbsrm::UseProcessServices(services)); }

bbsrm_status bbsrm_create(const char* name, uint16_t record_length, uint16_t page_size,
                          const bbsrm_key_segment* segments, size_t segment_count, int replace) {
  if (name == nullptr || (segments == nullptr && segment_count > 0)) return BBSRM_INVALID_OPERATION;
  if (segment_count > kMostSegments) return BBSRM_NUMBER_OF_KEYS;
  bbsrm::Layout layout;
  layout.recordLength = record_length;
  layout.pageSize = page_size;
  for (size_t i = 0; i < segment_count; ++i) {
    layout.segments.push_back({segments[i].position, segments[i].length, segments[i].flags, segments[i].null_value});
  }
  return ToC(bbsrm::Create(name, layout, replace != 0));
}

bbsrm_status bbsrm_open(const char* name, int mode, bbsrm_file** file) {
  if (file == nullptr) return BBSRM_INVALID_OPERATION;
  *file = nullptr;
  if (name == nullptr) return BBSRM_INVALID_FILE_NAME;
  bbsrm_file* opened = new (std::nothrow) bbsrm_file;
  if (opened == nullptr) return BBSRM_IO_ERROR;
  bbsrm::Status status = opened->file.Open(name, static_cast<bbsrm::OpenMode>(mode));
  if (status != bbsrm::Status::kSuccess) {
    delete opened;
    return ToC(status);
  }
  opened->recordLength = opened->file.FileLayout().recordLength;
  *file = opened;
  return BBSRM_SUCCESS;
}

bbsrm_status bbsrm_close(bbsrm_file* file) {
  if (file == nullptr) return BBSRM_FILE_NOT_OPEN;
  bbsrm::Status status = file->file.Close();
  delete file;
  return ToC(status);
}

uint16_t bbsrm_record_length(const bbsrm_file* file) { return file == nullptr ? 0 : file->recordLength; }

uint64_t bbsrm_record_count(const bbsrm_file* file) { return file == nullptr ? 0 : file->file.RecordCount(); }

bbsrm_status bbsrm_get_first(bbsrm_file* file, int key, void* record, size_t capacity, size_t* length) {
  return ReadInto(file, record, capacity, length, [&](bbsrm::Record& into) { return file->file.GetFirst(key, into); });
}

bbsrm_status bbsrm_get_last(bbsrm_file* file, int key, void* record, size_t capacity, size_t* length) {
  return ReadInto(file, record, capacity, length, [&](bbsrm::Record& into) { return file->file.GetLast(key, into); });
}

bbsrm_status bbsrm_get_next(bbsrm_file* file, int key, void* record, size_t capacity, size_t* length) {
  return ReadInto(file, record, capacity, length, [&](bbsrm::Record& into) { return file->file.GetNext(key, into); });
}

bbsrm_status bbsrm_get_previous(bbsrm_file* file, int key, void* record, size_t capacity, size_t* length) {
  return ReadInto(file, record, capacity, length,
                  [&](bbsrm::Record& into) { return file->file.GetPrevious(key, into); });
}

bbsrm_status bbsrm_get_equal(bbsrm_file* file, int key, const void* key_value, size_t key_length, void* record,
                             size_t capacity, size_t* length) {
  return ReadFromValue(file, key, key_value, key_length, record, capacity, length,
                       [](bbsrm::File& f, int k, const std::vector<uint8_t>& value, bbsrm::Record& into) {
                         return f.GetEqual(k, value, into);
                       });
}

bbsrm_status bbsrm_get_greater(bbsrm_file* file, int key, const void* key_value, size_t key_length, void* record,
                               size_t capacity, size_t* length) {
  return ReadFromValue(file, key, key_value, key_length, record, capacity, length,
                       [](bbsrm::File& f, int k, const std::vector<uint8_t>& value, bbsrm::Record& into) {
                         return f.GetGreater(k, value, into);
                       });
}

bbsrm_status bbsrm_get_greater_or_equal(bbsrm_file* file, int key, const void* key_value, size_t key_length,
                                        void* record, size_t capacity, size_t* length) {
  return ReadFromValue(file, key, key_value, key_length, record, capacity, length,
                       [](bbsrm::File& f, int k, const std::vector<uint8_t>& value, bbsrm::Record& into) {
                         return f.GetGreaterOrEqual(k, value, into);
                       });
}

bbsrm_status bbsrm_get_less(bbsrm_file* file, int key, const void* key_value, size_t key_length, void* record,
                            size_t capacity, size_t* length) {
  return ReadFromValue(file, key, key_value, key_length, record, capacity, length,
                       [](bbsrm::File& f, int k, const std::vector<uint8_t>& value, bbsrm::Record& into) {
                         return f.GetLess(k, value, into);
                       });
}

bbsrm_status bbsrm_get_less_or_equal(bbsrm_file* file, int key, const void* key_value, size_t key_length, void* record,
                                     size_t capacity, size_t* length) {
  return ReadFromValue(file, key, key_value, key_length, record, capacity, length,
                       [](bbsrm::File& f, int k, const std::vector<uint8_t>& value, bbsrm::Record& into) {
                         return f.GetLessOrEqual(k, value, into);
                       });
}

bbsrm_status bbsrm_step_next(bbsrm_file* file, void* record, size_t capacity, size_t* length) {
  return ReadInto(file, record, capacity, length, [&](bbsrm::Record& into) { return file->file.StepNext(into); });
}

bbsrm_status bbsrm_insert(bbsrm_file* file, const void* record, size_t length) {
  return WriteFrom(file, record, length, [](bbsrm::File& f, const bbsrm::Record& r) { return f.Insert(r); });
}

bbsrm_status bbsrm_update(bbsrm_file* file, const void* record, size_t length) {
  return WriteFrom(file, record, length, [](bbsrm::File& f, const bbsrm::Record& r) { return f.Update(r); });
}

bbsrm_status bbsrm_delete(bbsrm_file* file) {
  if (file == nullptr) return BBSRM_FILE_NOT_OPEN;
  return ToC(file->file.Delete());
}

bbsrm_status bbsrm_sync(bbsrm_file* file) {
  if (file == nullptr) return BBSRM_FILE_NOT_OPEN;
  return ToC(file->file.Sync());
}

}  // extern "C"
