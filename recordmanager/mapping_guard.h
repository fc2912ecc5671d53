// A mapped file that another program cuts short (one that ignores our
// lock) turns the next touch of a page past its new end into SIGBUS. The
// guard knows which file every mapping shows, so such a fault ends the
// program with one line naming the file and exit code 2 instead of a bus
// error. Faults outside these mappings go where they went before the guard
// was installed.
//
// The guard is a handler for the whole process, so it is installed only
// when the program asks (UseProcessServices): the record manager in a
// board program's process leaves that program's signals as they are, and
// keeps no list of its mappings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace recordmanager {

constexpr int kChangedUnderUsExitCode = 2;

// Installs the handler, keeping the one it replaces for the faults that are
// not ours. Once; later calls change nothing.
void InstallMappingGuard();

// Writes the one line naming the file and ends the program with
// kChangedUnderUsExitCode: also for a file found replaced under an open.
[[noreturn]] void StopOnFileChangedUnderUs(const std::string& fileName);

// Runs just before such a stop, from the signal handler too, so it may
// make only async-signal-safe calls: the console puts the terminal back.
void SetBeforeStop(void (*hook)());

// What a mapping shows, for the stop's line; nothing is kept while the
// guard is not installed.
void WatchMapping(const uint8_t* address, size_t length, const std::string& fileName);
void ForgetMapping(const uint8_t* address);

}  // namespace recordmanager
