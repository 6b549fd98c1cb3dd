#ifndef VX4_RESOURCES_RESOURCES_H
#define VX4_RESOURCES_RESOURCES_H

namespace vx4 {

// Registers the compiled-in images (":/imgs/…") with Qt's resource system.
// The images live in a static library, whose registration object the linker
// would drop because nothing refers to it; calling this function pulls it in.
// Safe to call any number of times and from any thread.
void initResources();

} // namespace vx4

#endif
