// The images this process holds of its open files, one per file (device
// and inode): every handle on a file shares its image, so that one
// process reads each file once and its handles see each other's writes
// at once.
#pragma once

#include <memory>
#include <string>

#include "recordmanager/file_image.h"
#include "recordmanager/record_manager.h"

namespace recordmanager {

// Gives `file` a handle on the file open on `fd` (found as `path`): the
// image this process has of it already, or one read now. Takes `fd` over.
// kTryAgain when the name no longer names that file, or a rewrite of it
// was under way: the caller looks the name up again.
constexpr Status kTryAgain = -1;
Status OpenHandle(const std::string& path, int fd, int openMode, const OpenOptions& options,
                  std::unique_ptr<RecordFile>& file);

// A handle lets go of `image`; the last one closes it. `recordsLost` is
// what its Close could not keep.
Status ReleaseImage(std::shared_ptr<FileImage>& image, uint64_t& recordsLost);

}  // namespace recordmanager
