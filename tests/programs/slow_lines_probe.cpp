// Writes a numbered line every tenth of a second for a minute: something
// to press Ctrl-C on in a real terminal.
#include <time.h>

#include <string>

#include "utility/console.h"
#include "utility/frame.h"

using namespace utility;

namespace {

void Pause() {
  struct timespec tenth = {0, 100 * 1000 * 1000};
  nanosleep(&tenth, nullptr);
}

void Work() {
  for (uint16_t i = 1; i <= 600; ++i) {
    WriteText("line ");
    WriteNumber(i);
    EndLine();
    Pause();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const UtilityDescription utility = {"slow_lines_probe", "slow_lines_probe: writes slowly.\n", false};
  return RunUtility(argc, argv, utility, Work);
}
