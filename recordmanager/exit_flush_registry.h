// The exit-time flush registry: the files open in accelerated mode, so that
// their gathered writes reach the system when the program exits, however it
// exits through exit().
#pragma once

namespace recordmanager {

class FileImage;

void RegisterAcceleratedFile(FileImage* file);
void UnregisterAcceleratedFile(FileImage* file);

}  // namespace recordmanager
