// Creation of the empty station file.
#pragma once

#include "utility/creation_spec.h"

namespace bulletins {

// BULLSTNS.BTR's creation spec: 18-byte records, page size 1024, key 0 the
// name (unique), key 1 the number (unique, a null key so that any number of
// stations may have number 0).
utility::FileCreationSpec StationFileCreationSpec();

// Replaces BULLSTNS.BTR by an empty file and says on one line whether that
// worked. Never stops the run: the caller goes on either way.
void CreateStationFile();

}  // namespace bulletins
