// A mapped file that another program cuts short (one that ignores our
// lock) turns the next touch of a page past its new end into SIGBUS. The
// guard knows which file every mapping shows, so such a fault ends the
// program with one line naming the file and exit code 2 instead of a bus
// error. Faults outside these mappings keep their usual end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace recordmanager {

constexpr int kChangedUnderUsExitCode = 2;

// Writes the one line naming the file and ends the program with
// kChangedUnderUsExitCode: also for a file found replaced under an open.
[[noreturn]] void StopOnFileChangedUnderUs(const std::string& fileName);

// Runs just before such a stop, from the signal handler too, so it may
// make only async-signal-safe calls: the console puts the terminal back.
void SetBeforeStop(void (*hook)());

void WatchMapping(const uint8_t* address, size_t length, const std::string& fileName);
void ForgetMapping(const uint8_t* address);

}  // namespace recordmanager
