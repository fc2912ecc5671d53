// Creation of the empty forwarding file, the whole of fwdnew.
#pragma once

#include "utility/creation_spec.h"

namespace bulletins {

// BULLFWDS.BTR's creation spec: 19-byte records, page size 1024, one unique
// key on the forward name.
utility::FileCreationSpec ForwardingFileCreationSpec();

// Replaces BULLFWDS.BTR by an empty file and says on one line whether that
// worked. Never stops the run.
void CreateForwardingFile();

}  // namespace bulletins
