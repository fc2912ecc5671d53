// A utility on the production machine whose work reads a count from the
// keyboard (default 1), creates PROBE.BTR, writes that many lines and leaves
// REACHED.END behind when it gets to its end.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "utility/console.h"
#include "utility/creation_spec.h"
#include "utility/frame.h"

using namespace utility;

namespace {

void Work() {
  std::string count = ReadKeyboardLine();
  const KeySegmentSpec segments[] = {{1, 4, kKeyBinary, 0}};
  FileCreationSpec spec = BuildCreationSpec(8, 512, 1, segments);
  int16_t status = CreateRecordManagerFile("PROBE.BTR", spec);
  WriteText("Create status = ");
  WriteNumber(status);
  EndLine();
  long lines = count.empty() ? 1 : std::strtol(count.c_str(), nullptr, 10);
  for (long i = 1; i <= lines; ++i) {
    WriteText("line ");
    WriteNumber(static_cast<uint16_t>(i));
    EndLine();
  }
  std::FILE* marker = std::fopen("REACHED.END", "w");
  if (marker) std::fclose(marker);
}

}  // namespace

int main(int argc, char** argv) {
  const UtilityDescription utility = {
      "frame_work_probe", "frame_work_probe: creates PROBE.BTR and REACHED.END in the current directory.\n", false};
  return RunUtility(argc, argv, utility, Work);
}
