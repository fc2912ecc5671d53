/*
 * Describes the station file's two keys and passes the spec to the shared create step, which
 * replaces the file and writes the outcome on the screen.
 */
#include "bulletins/station_file.h"

#include <array>

#include "bulletins/station_record.h"
#include "utility/operations.h"
#include "utility/report_lines.h"

namespace bulletins {

using namespace utility;

FileCreationSpec StationFileCreationSpec() {
  // Segment positions count from 1, so StationNumber at offset 6 is 7.
  static constexpr std::array<KeySegmentSpec, 2> kSegments = {{
      {1, kStationNameLength, kKeyModifiable, 0},
      {7, 2, kKeyModifiable | kKeyBinary | kKeyNull, 0},
  }};
  return BuildCreationSpec(kStationRecordLength, 1024, 2, kSegments);
}

void CreateStationFile() {
  FileCreationSpec spec = StationFileCreationSpec();
  CreateDataFile(kStationFileName, spec, {"BULLSTNS.BTR created.", "Error creating Other BBS file. - status = ", true});
}

}  // namespace bulletins
