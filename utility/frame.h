// The frame every utility shares: start, console binding, screen clearing
// (bullconv and fwdload), the presence check at 0000:01EC, the work
// procedure, and the exit code.
#pragma once

namespace utility {

using WorkProcedure = void (*)();

struct UtilityDescription {
  const char* name;  // "mailfix"
  const char* help;  // what --help prints: the job and the files touched
  bool clearsScreen;
};

// The program's main: handles --help, --version and refused arguments
// without touching anything, else runs the frame with `work`.
int RunUtility(int argc, char** argv, const UtilityDescription& utility, WorkProcedure work);

}  // namespace utility
