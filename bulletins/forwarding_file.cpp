/*
 * Builds the creation spec of the forwarding file and passes it to the shared create routine,
 * along with the messages for either outcome.
 */
#include "bulletins/forwarding_file.h"

#include <array>

#include "bulletins/forwarding_record.h"
#include "utility/operations.h"
#include "utility/report_lines.h"

namespace bulletins {

using namespace utility;

FileCreationSpec ForwardingFileCreationSpec() {
  // Key positions count from 1, so position 1 with length 6 covers ForwardName at offsets 0 to 5.
  static constexpr std::array<KeySegmentSpec, 1> kSegments = {{
      {1, kForwardNameLength, kKeyModifiable, 0},
  }};
  return BuildCreationSpec(kForwardingRecordLength, 1024, 1, kSegments);
}

void CreateForwardingFile() {
  FileCreationSpec spec = ForwardingFileCreationSpec();
  CreateDataFile(kForwardingFileName, spec,
                 {"BULLFWDS.BTR created.", "Error creating BULL Forwarding file. - status = ", true});
}

}  // namespace bulletins
