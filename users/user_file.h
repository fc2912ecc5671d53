// USERFILE.BTR: its creation spec and the step that creates it empty, shared
// by usernew and userconv.
#pragma once

#include "utility/creation_spec.h"

namespace users {

// Each utility reports a refused Create in its own words.
constexpr char kUsernewCreateFailure[] = "Error creating USERFILE.BTR file.";
constexpr char kUserconvCreateFailure[] = "Error creating new user file.";

// 110-byte records, one unique key: the identifier, compared as raw bytes.
utility::FileCreationSpec UserFileCreationSpec();

// Replaces USERFILE.BTR by an empty file and says on one line whether that
// worked: `failureLine` when the Create is refused. The status is not shown,
// and the caller goes on either way.
void CreateUserFile(const char* failureLine);

}  // namespace users
