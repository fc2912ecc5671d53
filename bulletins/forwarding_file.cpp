#include "bulletins/forwarding_file.h"

#include <array>

#include "bulletins/forwarding_record.h"
#include "recmgr/console.h"
#include "recmgr/operations.h"

FileCreationSpec ForwardingFileCreationSpec() {
  static constexpr std::array<KeySegmentSpec, 1> kSegments = {{
      {1, kForwardNameLength, kKeyModifiable, 0},
  }};
  return BuildCreationSpec(kForwardingRecordLength, 1024, 1, kSegments);
}

void CreateForwardingFile() {
  FileCreationSpec spec = ForwardingFileCreationSpec();
  int16_t status = CreateRecordManagerFile(kForwardingFileName, spec);
  if (status != kStatusSuccess) {
    WriteText("Error creating BULL Forwarding file. - status = ");
    WriteNumber(status);
    EndLine();
    return;
  }
  WriteText("BULLFWDS.BTR created.");
  EndLine();
}
