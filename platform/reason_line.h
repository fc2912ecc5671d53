// The one shape of every line that tells the operator why something failed:
// "PROGRAM: TEXT" and LF, on standard error. The utilities' reason lines,
// the record manager's refusals told through interrupt 0x7B, the door's
// and rmutil's messages are all written here.
//
// Whatever the screen holds is written out first: a log that takes both
// streams (`userconv > log 2>&1`) then reads the reason after the screen
// line it explains.
#pragma once

#include <string>

namespace platform {

// The name that starts every line; until a program names itself, the name
// it was started by.
void NameReasonLines(const char* program);

// Returns 0, or the errno of the screen's failed write: the line goes out
// all the same, and a utility then stops as on any failed screen write. A
// standard error that cannot be written has no one to tell.
int WriteReasonLine(const std::string& text);

}  // namespace platform
