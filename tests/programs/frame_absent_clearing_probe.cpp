// The frame without a record manager, for a utility that clears the screen
// first.
#include "tests/programs/absent_frame.h"

using namespace utility;

int main(int argc, char** argv) {
  return RunAbsentFrame(
      argc, argv,
      {"frame_absent_clearing_probe", "frame_absent_clearing_probe: the frame without a record manager.", true});
}
