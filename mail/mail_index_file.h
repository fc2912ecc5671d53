// The mail index file's creation spec, and the step with which mailfix,
// mailconv and mailpurge create their output file.
#pragma once

#include "utility/creation_spec.h"

namespace mail {

constexpr uint16_t kMailIndexPageSize = 1024;
constexpr uint16_t kMailIndexKeyCount = 8;

// The file creation spec: 16 header bytes and eleven key segments.
utility::FileCreationSpec MailIndexCreationSpec();

// Creates `fileName` ("MAILINDX.NEW" or "MAILINDX.BTR") empty, replacing a
// file of that name, and writes one line saying whether that worked. The
// caller goes on either way.
void CreateMailIndex(const char* fileName);

}  // namespace mail
