// rmutil check: reads every piece of a file and lists each damaged place,
// with where it lies and what it held. The file is only read.
#include <memory>
#include <string>

#include "tools/commands.h"
#include "tools/counted.h"
#include "tools/record_walk.h"
#include "tools/status_names.h"

namespace rmutil {
namespace {

using recordmanager::DamagedPiece;

// Words one damaged piece as a line without its line end. `imageSize` is used for record images
// alone and must not be zero for them.
std::string DescribePiece(const DamagedPiece& piece, uint64_t imageSize) {
  std::string place = "offset " + std::to_string(piece.offset) + ": ";
  std::string bytes = Counted(piece.length, "byte", "bytes");
  switch (piece.kind) {
    case DamagedPiece::Kind::kHeaderCopy:
      return place + "header copy damaged (" + bytes + "); the other copy is used";
    case DamagedPiece::Kind::kRecordImages:
      // The piece is measured in bytes, so the number of images comes from a division: 150 bytes
      // with images of 50 are 3 images.
      return place + Counted(piece.length / imageSize, "record image", "record images") + " damaged (" + bytes + ")";
    case DamagedPiece::Kind::kUnknownBytes:
      // Leaves the switch for the general wording below, which names no record image.
      break;
  }
  return place + bytes + " damaged, no record image";
}

// Every record, so that each piece has been read once more. False, with
// the reason on standard error, when the walk could not reach the end.
bool CountRecords(recordmanager::RecordFile& file, const std::string& name, uint64_t& records) {
  RecordWalk walk(file, true, 0);
  std::span<const uint8_t> record;
  for (;;) {
    RecordWalk::Step step = walk.Next(record);
    records = walk.records();
    if (step == RecordWalk::Step::kEnd) return true;
    if (step == RecordWalk::Step::kStopped) {
      ReportError(walk.DescribeStop(name));
      return false;
    }
  }
}

}  // namespace

int CheckCommand(const CommandLine& line, OutputFile& screen) {
  if (line.replace || line.physical || line.keyGiven || line.operands.size() != 1) {
    return UsageError(kCheckUsage);
  }
  const std::string& name = line.operands[0];
  std::unique_ptr<recordmanager::RecordFile> file;
  if (!OpenToRead(name, file)) return kExitError;
  uint64_t records = 0;
  const bool readToTheEnd = CountRecords(*file, name, records);
  const recordmanager::FileCondition& condition = file->Condition();
  for (const DamagedPiece& piece : condition.damage) screen.Append(DescribePiece(piece, condition.imageSize) + "\n");
  if (condition.tornEndLength > 0) {
    screen.Append("offset " + std::to_string(condition.tornEndOffset) + ": torn end of " +
                  Counted(condition.tornEndLength, "byte", "bytes") +
                  ", as an interrupted write leaves (not damage)\n");
  }
  size_t places = condition.damage.size();
  screen.Append(name + ": " + Counted(records, "record", "records") + ", " +
                Counted(places, "damaged place", "damaged places") + ", " +
                (file->Description().closedCleanly ? "closed cleanly" : "not closed cleanly") + "\n");
  file->Close();
  if (!readToTheEnd) return kExitError;
  return places > 0 ? kExitRefused : kExitDone;
}

}  // namespace rmutil
