// The console of a run on Linux: the screen is standard output, the
// keyboard standard input, and Ctrl-Break is Ctrl-C.
#pragma once

#include "platform/console_driver.h"

namespace platform {

Console& StandardConsole();

}  // namespace platform
