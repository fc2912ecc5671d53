// Any bytes at all, opened as a record-manager file: read-only and for
// writing, walked by every key and by steps. Nothing may crash, hang or
// reach outside the file's memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "recordmanager/record_manager.h"

namespace {

constexpr int kStepLimit = 1 << 20;

void Walk(recordmanager::RecordFile& file) {
  std::span<const uint8_t> record;
  for (int k = 0; k < file.Description().keyCount; ++k) {
    std::vector<std::vector<uint8_t>> keys;
    int steps = 0;
    for (recordmanager::Status s = file.GetFirst(k, record); s == 0 && steps < kStepLimit;
         s = file.GetNext(k, record), ++steps) {
      if (keys.size() < 64) keys.push_back(file.KeyValue(k, record));
    }
    for (const std::vector<uint8_t>& key : keys) {
      std::span<const uint8_t> found;
      if (file.GetEqual(k, key, found) == 0) file.GetNext(k, record);
    }
  }
  // Step Next reports damage once per place, so it always ends.
  for (int steps = 0; steps < kStepLimit; ++steps) {
    recordmanager::Status s = file.StepNext(record);
    if (s != 0 && s != 2) break;
  }
}

const std::string& ScratchPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/rmfuzz-XXXXXX";
    const char* directory = mkdtemp(pattern);
    return std::string(directory != nullptr ? directory : "/tmp") + "/FUZZED.BTR";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  for (int mode : {recordmanager::kOpenReadOnly, recordmanager::kOpenNormal}) {
    std::unique_ptr<recordmanager::RecordFile> file;
    if (recordmanager::OpenFile(path, mode, file) != 0) continue;
    Walk(*file);
    if (mode == recordmanager::kOpenNormal && file->Description().recordCount > 0) {
      std::span<const uint8_t> record;
      if (file->StepNext(record) == 0) {
        std::vector<uint8_t> copy(record.begin(), record.end());
        file->Update(copy);
        copy[copy.size() - 1] ^= 1;
        file->Insert(copy);
      }
    }
    file->Close();
  }
  return 0;
}
