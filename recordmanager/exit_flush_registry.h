// The exit-time flush registry: the files open in accelerated mode, so that
// their gathered writes reach the system when the program exits, however it
// exits through exit(). The exit handler is the program's to ask for
// (UseProcessServices): the record manager in a board program's process
// registers none, and its accelerated files are flushed at their Close.
#pragma once

namespace recordmanager {

class FileImage;

// Registers the exit handler that flushes the files registered below.
// Once; later calls change nothing.
void FlushAcceleratedFilesAtExit();

void RegisterAcceleratedFile(FileImage* file);
void UnregisterAcceleratedFile(FileImage* file);

}  // namespace recordmanager
