// The exit-time flush registry: the files open in accelerated mode, so that
// their gathered writes reach the system when the program exits, however it
// exits through exit().
#pragma once

namespace recordmanager {

class RecordFileImpl;

void RegisterAcceleratedFile(RecordFileImpl* file);
void UnregisterAcceleratedFile(RecordFileImpl* file);

}  // namespace recordmanager
