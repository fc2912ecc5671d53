// The library's C face, over its C++ one: C callers get the same operations
// with caller-owned buffers.
#include <cstring>
#include <new>
#include <vector>

#include "bbsrm/bbsrm.h"
#include "bbsrm/bbsrm.hpp"

struct bbsrm_file {
  bbsrm::File file;
  uint16_t recordLength = 0;
  bbsrm::Record record;  // reused by every read
};

namespace {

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

bbsrm::Record RecordOf(const void* record, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  return bbsrm::Record(bytes, bytes + length);
}

}  // namespace

extern "C" {

const char* bbsrm_status_text(int status) {
  switch (status) {
    case BBSRM_SUCCESS:
      return "success";
    case BBSRM_INVALID_OPERATION:
      return "invalid operation";
    case BBSRM_IO_ERROR:
      return "I/O error or damaged file";
    case BBSRM_FILE_NOT_OPEN:
      return "file not open";
    case BBSRM_KEY_NOT_FOUND:
      return "key value not found";
    case BBSRM_DUPLICATE_KEY:
      return "duplicate key value";
    case BBSRM_INVALID_KEY_NUMBER:
      return "invalid key number";
    case BBSRM_DIFFERENT_KEY_NUMBER:
      return "different key number";
    case BBSRM_INVALID_POSITIONING:
      return "invalid positioning";
    case BBSRM_END_OF_FILE:
      return "end of file";
    case BBSRM_KEY_NOT_MODIFIABLE:
      return "key not modifiable";
    case BBSRM_INVALID_FILE_NAME:
      return "invalid file name";
    case BBSRM_FILE_NOT_FOUND:
      return "file not found";
    case BBSRM_DISK_FULL:
      return "disk full";
    case BBSRM_KEY_BUFFER_TOO_SHORT:
      return "key buffer too short";
    case BBSRM_DATA_BUFFER_LENGTH:
      return "data buffer length wrong";
    case BBSRM_PAGE_SIZE_ERROR:
      return "page size error";
    case BBSRM_CREATE_IO_ERROR:
      return "create I/O error";
    case BBSRM_NUMBER_OF_KEYS:
      return "invalid number of keys";
    case BBSRM_INVALID_KEY_POSITION:
      return "invalid key position or flags";
    case BBSRM_INVALID_RECORD_LENGTH:
      return "invalid record length";
    case BBSRM_INVALID_KEY_LENGTH:
      return "invalid key length";
    case BBSRM_NOT_RECORD_MANAGER_FILE:
      return "not a record manager file";
    case BBSRM_ACCESS_DENIED:
      return "access denied";
    case BBSRM_FILE_LOCKED:
      return "file is locked";
  }
  return "unknown status";
}

const char* bbsrm_version(void) { return BBSRM_VERSION_STRING; }

bbsrm_status bbsrm_create(const char* name, uint16_t record_length, uint16_t page_size,
                          const bbsrm_key_segment* segments, size_t segment_count, int replace) {
  if (name == nullptr || (segments == nullptr && segment_count > 0)) return BBSRM_INVALID_OPERATION;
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

bbsrm_status bbsrm_get_next(bbsrm_file* file, int key, void* record, size_t capacity, size_t* length) {
  return ReadInto(file, record, capacity, length, [&](bbsrm::Record& into) { return file->file.GetNext(key, into); });
}

bbsrm_status bbsrm_get_equal(bbsrm_file* file, int key, const void* key_value, size_t key_length, void* record,
                             size_t capacity, size_t* length) {
  if (key_value == nullptr && key_length > 0) return BBSRM_KEY_BUFFER_TOO_SHORT;
  std::vector<uint8_t> value = RecordOf(key_value, key_length);
  return ReadInto(file, record, capacity, length,
                  [&](bbsrm::Record& into) { return file->file.GetEqual(key, value, into); });
}

bbsrm_status bbsrm_step_next(bbsrm_file* file, void* record, size_t capacity, size_t* length) {
  return ReadInto(file, record, capacity, length, [&](bbsrm::Record& into) { return file->file.StepNext(into); });
}

bbsrm_status bbsrm_insert(bbsrm_file* file, const void* record, size_t length) {
  if (file == nullptr) return BBSRM_FILE_NOT_OPEN;
  if (record == nullptr) return BBSRM_DATA_BUFFER_LENGTH;
  return ToC(file->file.Insert(RecordOf(record, length)));
}

bbsrm_status bbsrm_update(bbsrm_file* file, const void* record, size_t length) {
  if (file == nullptr) return BBSRM_FILE_NOT_OPEN;
  if (record == nullptr) return BBSRM_DATA_BUFFER_LENGTH;
  return ToC(file->file.Update(RecordOf(record, length)));
}

}  // extern "C"
