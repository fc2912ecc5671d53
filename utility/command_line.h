// The utilities take no arguments, and several of them replace files, so
// anything on the command line is answered without touching a file or the
// record manager: --help and --version are answered, the rest refused.
#pragma once

#include "utility/frame.h"

namespace utility {

// True when the command line has been answered and the program ends with
// `exitCode`; false when there were no arguments and the utility runs.
bool AnswerCommandLine(int argc, char** argv, const UtilityDescription& utility, int& exitCode);

}  // namespace utility
