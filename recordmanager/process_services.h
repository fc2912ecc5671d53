// What the record manager may do to the whole process it runs in, beyond
// its files: each only when the program asks. A program that does one job
// and ends (the utilities, rmutil) asks for all of them at start-up, in one
// place; the library in a board program's process never does, so it
// installs no signal handler, registers no exit handler and leaves the
// allocator as its host set it.
#pragma once

namespace recordmanager {

struct ProcessServices {
  // The allocator keeps what is freed for the next allocations (see
  // KeepFreedMemoryForReuse in large_buffer.h).
  bool keepFreedMemory = false;
  // A file cut short under a mapping ends the program with one line naming
  // it, instead of a bus error (see mapping_guard.h). Install it before the
  // first file is opened: mappings made earlier are not watched.
  bool mappingGuard = false;
  // Files open in accelerated mode are flushed when the program exits
  // through exit() without closing them, as a program stopped by Ctrl-C
  // does (see exit_flush_registry.h).
  bool exitFlush = false;
};

// Turns on what `services` asks for. What is on stays on; asking again
// changes nothing.
void UseProcessServices(const ProcessServices& services);

}  // namespace recordmanager
