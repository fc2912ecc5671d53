// The library's C face, over its C++ one: C callers get the same operations
// with caller-owned buffers.
#include <cstring>
#include <new>
#include <vector>

#include "bbsrm/bbsrm.h"
#include "bbsrm/bbsrm.hpp"
#include "recordmanager/status.h"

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

// The engine's texts, the ones rmutil and the utilities show too.
const char* bbsrm_status_text(int status) { return recordmanager::StatusText(status); }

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
