// The frame without a record manager, for a utility that leaves the screen
// as it is.
#include "tests/programs/absent_frame.h"

using namespace utility;

int main(int argc, char** argv) {
  return RunAbsentFrame(argc, argv,
                        {"frame_absent_probe", "frame_absent_probe: the frame without a record manager.", false});
}
