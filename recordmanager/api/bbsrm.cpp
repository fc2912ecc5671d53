// The library's C++ face: a thin, stable layer over the record manager's
// own interface (recordmanager/record_manager.h), which may change
// from one release to the next.
#include "bbsrm/bbsrm.hpp"

#include <memory>
#include <span>
#include <utility>

#include "recordmanager/creation_spec.h"
#include "recordmanager/interrupt_contract.h"
#include "recordmanager/process_services.h"
#include "recordmanager/record_manager.h"

// The public open modes and key flags must stay those of the interrupt
// contract, since the library hands them to the record manager as they come.
static_assert(BBSRM_OPEN_NORMAL == recordmanager::kOpenNormal);
static_assert(BBSRM_OPEN_ACCELERATED == recordmanager::kOpenAccelerated);
static_assert(BBSRM_OPEN_READ_ONLY == recordmanager::kOpenReadOnly);
static_assert(BBSRM_KEY_DUPLICATES == recordmanager::kKeyDuplicates);
static_assert(BBSRM_KEY_MODIFIABLE == recordmanager::kKeyModifiable);
static_assert(BBSRM_KEY_BINARY == recordmanager::kKeyBinary);
static_assert(BBSRM_KEY_NULL == recordmanager::kKeyNull);
static_assert(BBSRM_KEY_SEGMENTED == recordmanager::kKeySegmented);
static_assert(BBSRM_RECORD_CHANGED == recordmanager::kRecordChanged);

namespace bbsrm {

// What an open File owns. A null `handle_` means that no file is open, which is what the
// operations below test first; a Handle is made only after the engine has opened the file.
struct File::Handle {
  std::unique_ptr<recordmanager::RecordFile> file;
};

namespace {

// The code passes through by number, so the public Status must number its codes as the engine
// does.
Status FromEngine(recordmanager::Status status) { return static_cast<Status>(status); }

// Each thread's own, as the engine keeps it: the reason of the thread's
// last Open or Create, taken from the engine as that call returns.
thread_local std::string lastReason;

// Runs after success and failure alike, so that the reason of an earlier call does not linger.
void KeepReason() { lastReason = recordmanager::TakeRefusalReason(); }

// A read copies the record only when it succeeded: a failed read leaves the
// caller's record as it was.
Status Deliver(recordmanager::Status status, std::span<const uint8_t> found, Record& record) {
  // assign copies the bytes, so the caller's record keeps no reference to the memory behind the
  // span.
  if (status == recordmanager::kSuccess) record.assign(found.begin(), found.end());
  return FromEngine(status);
}

// A read by range: the engine's read `read` with the key value, into `record`.
template <typename Read>
Status ReadFrom(recordmanager::RecordFile* file, const std::vector<uint8_t>& keyValue, Record& record, Read read) {
  // The callers turn a closed File into a null pointer, so this one test serves the four range
  // reads.
  if (file == nullptr) return Status::kFileNotOpen;
  std::span<const uint8_t> found;
  return Deliver(read(*file, std::span<const uint8_t>(keyValue), found), found, record);
}

}  // namespace

// Text and version number both come from the C interface, so the two faces of the library agree.
const char* StatusText(Status status) { return bbsrm_status_text(static_cast<int>(status)); }

int VersionNumber() { return bbsrm_version_number(); }

// Returns a copy, which a later Open or Create on this thread does not change.
std::string LastReason() { return lastReason; }

// `services` is a set of bits. An unknown bit refuses the whole request before the engine hears of
// it. Each call states the complete set: kServiceExitFlush alone passes mappingGuard as false, not
// as unchanged, and 0 passes both as false.
Status UseProcessServices(unsigned services) {
  if ((services & ~(kServiceMappingGuard | kServiceExitFlush)) != 0) return Status::kInvalidOperation;
  recordmanager::ProcessServices wanted;
  wanted.mappingGuard = (services & kServiceMappingGuard) != 0;
  wanted.exitFlush = (services & kServiceExitFlush) != 0;
  recordmanager::UseProcessServices(wanted);
  return Status::kSuccess;
}

// Translates the public layout into the engine's segments, encodes the creation spec from them and
// has the engine create the file. It opens nothing for the caller: a File has to be opened by name
// afterwards.
Status Create(const std::string& name, const Layout& layout, bool replace) {
  std::vector<recordmanager::KeySegment> segments;
  for (const KeySegment& segment : layout.segments) {
    segments.push_back({segment.position, segment.length, segment.flags, segment.nullValue});
  }
  // Cleared here because the return for a bad key layout below comes before KeepReason; otherwise
  // LastReason would still give the reason of an earlier call.
  lastReason.clear();
  uint16_t keyCount = 0;
  // A key may span several segments, so the count is worked out from them instead of taking their
  // number.
  if (!recordmanager::CountKeys(segments, keyCount)) return Status::kInvalidKeyPosition;
  std::vector<uint8_t> spec =
      recordmanager::EncodeCreationSpec(layout.recordLength, layout.pageSize, keyCount, segments);
  Status status = FromEngine(recordmanager::CreateFile(name, spec, replace));
  KeepReason();
  return status;
}

File::File() = default;

// The status of this close is lost, so a caller who needs it calls Close first. On a File that is
// not open, Close does nothing but return kFileNotOpen.
File::~File() { Close(); }

// The source is left with a null handle, so the file is closed once, by its new owner. The source
// may be opened again.
File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test, assigning a File to itself would close the very file it is to keep.
  if (this != &other) {
    // The file held so far would otherwise lose its only owner unclosed. Its close status is
    // dropped.
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

// A File holds one file at a time: a second Open gives kInvalidOperation and leaves both the open
// file and the last reason alone. `handle_` is set only on success, so after a failure the File is
// still closed and Open may be tried again.
Status File::Open(const std::string& name, OpenMode mode) {
  if (handle_ != nullptr) return Status::kInvalidOperation;
  std::unique_ptr<recordmanager::RecordFile> file;
  // A board program keeps its files open and asks by every key: the
  // orders are built as the file is read, so that no later request waits
  // for one to be built.
  recordmanager::OpenOptions options;
  options.buildKeysAtOpen = true;
  recordmanager::Status status = recordmanager::OpenFile(name, static_cast<int>(mode), file, options);
  KeepReason();
  if (status != recordmanager::kSuccess) return FromEngine(status);
  handle_ = new Handle{std::move(file)};
  return Status::kSuccess;
}

// The only place that deletes the handle. It does so whatever the engine's Close returned, so the
// File counts as closed even after a failing status, and a second Close gives kFileNotOpen.
Status File::Close() {
  if (handle_ == nullptr) return Status::kFileNotOpen;
  recordmanager::Status status = handle_->file->Close();
  delete handle_;
  handle_ = nullptr;
  return FromEngine(status);
}

bool File::IsOpen() const { return handle_ != nullptr; }

// A File that is not open gives a default Layout, not an error. The result is a copy and stays
// usable after Close.
Layout File::FileLayout() const {
  Layout layout;
  if (handle_ == nullptr) return layout;
  const recordmanager::FileDescription& description = handle_->file->Description();
  layout.recordLength = description.recordLength;
  layout.pageSize = description.pageSize;
  for (const recordmanager::KeySegment& segment : description.segments) {
    layout.segments.push_back({segment.position, segment.length, segment.flags, segment.nullValue});
  }
  return layout;
}

// 0 can mean an empty file or none open; IsOpen tells them apart.
uint64_t File::RecordCount() const { return handle_ == nullptr ? 0 : handle_->file->Description().recordCount; }

size_t File::KeyLength(int key) const { return handle_ == nullptr ? 0 : handle_->file->KeyLength(key); }

Status File::GetFirst(int key, Record& record) {
  if (handle_ == nullptr) return Status::kFileNotOpen;
  std::span<const uint8_t> found;
  return Deliver(handle_->file->GetFirst(key, found), found, record);
}

// The File keeps no position of its own. Where this read continues is decided by the engine's
// RecordFile, from the calls made before on the same File.
Status File::GetNext(int key, Record& record) {
  if (handle_ == nullptr) return Status::kFileNotOpen;
  std::span<const uint8_t> found;
  return Deliver(handle_->file->GetNext(key, found), found, record);
}

Status File::GetEqual(int key, const std::vector<uint8_t>& keyValue, Record& record) {
  if (handle_ == nullptr) return Status::kFileNotOpen;
  std::span<const uint8_t> found;
  return Deliver(handle_->file->GetEqual(key, keyValue, found), found, record);
}

Status File::GetLast(int key, Record& record) {
  if (handle_ == nullptr) return Status::kFileNotOpen;
  std::span<const uint8_t> found;
  return Deliver(handle_->file->GetLast(key, found), found, record);
}

Status File::GetPrevious(int key, Record& record) {
  if (handle_ == nullptr) return Status::kFileNotOpen;
  std::span<const uint8_t> found;
  return Deliver(handle_->file->GetPrevious(key, found), found, record);
}

// The lambda binds the key number and the engine's method, which lets the range reads share
// ReadFrom. It runs only after ReadFrom has found the file pointer not null.
Status File::GetGreater(int key, const std::vector<uint8_t>& keyValue, Record& record) {
  return ReadFrom(handle_ == nullptr ? nullptr : handle_->file.get(), keyValue, record,
                  [&](recordmanager::RecordFile& file, std::span<const uint8_t> value,
                      std::span<const uint8_t>& found) { return file.GetGreater(key, value, found); });
}

Status File::GetGreaterOrEqual(int key, const std::vector<uint8_t>& keyValue, Record& record) {
  return ReadFrom(handle_ == nullptr ? nullptr : handle_->file.get(), keyValue, record,
                  [&](recordmanager::RecordFile& file, std::span<const uint8_t> value,
                      std::span<const uint8_t>& found) { return file.GetGreaterOrEqual(key, value, found); });
}

Status File::GetLess(int key, const std::vector<uint8_t>& keyValue, Record& record) {
  return ReadFrom(handle_ == nullptr ? nullptr : handle_->file.get(), keyValue, record,
                  [&](recordmanager::RecordFile& file, std::span<const uint8_t> value,
                      std::span<const uint8_t>& found) { return file.GetLess(key, value, found); });
}

Status File::GetLessOrEqual(int key, const std::vector<uint8_t>& keyValue, Record& record) {
  return ReadFrom(handle_ == nullptr ? nullptr : handle_->file.get(), keyValue, record,
                  [&](recordmanager::RecordFile& file, std::span<const uint8_t> value,
                      std::span<const uint8_t>& found) { return file.GetLessOrEqual(key, value, found); });
}

// Takes no key number, since stepping follows the physical order of the records and not an index.
Status File::StepNext(Record& record) {
  if (handle_ == nullptr) return Status::kFileNotOpen;
  std::span<const uint8_t> found;
  return Deliver(handle_->file->StepNext(found), found, record);
}

Status File::Insert(const Record& record) {
  if (handle_ == nullptr) return Status::kFileNotOpen;
  return FromEngine(handle_->file->Insert(record));
}

// Receives only the new contents, so the record that is replaced depends on the position left by
// earlier calls on this File.
Status File::Update(const Record& record) {
  if (handle_ == nullptr) return Status::kFileNotOpen;
  return FromEngine(handle_->file->Update(record));
}

// Names no record either: the position decides which one goes, so the read that selects it has to
// come first.
Status File::Delete() {
  if (handle_ == nullptr) return Status::kFileNotOpen;
  return FromEngine(handle_->file->Delete());
}

Status File::Sync() {
  if (handle_ == nullptr) return Status::kFileNotOpen;
  return FromEngine(handle_->file->Sync());
}

}  // namespace bbsrm
