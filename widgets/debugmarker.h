#ifndef VX4_WIDGETS_DEBUGMARKER_H
#define VX4_WIDGETS_DEBUGMARKER_H

#include <QString>

// The developer's marker file: while "Vexa4_debug.pls" in the home folder is a
// regular file (a folder of that name does not count), the program shows the
// developer's extras, such as the debug dock and every general-purpose channel
// plot at start.

// Where the marker is looked for: the home folder followed by
// "/Vexa4_debug.pls".
QString debugMarkerPath();
// True when the marker is a regular file. The folder is looked at once per
// run, at the first call; every later call repeats that answer. Any thread.
bool debugMarkerPresent();
// Forgets the remembered answer, so that the next call looks again (tests).
void resetDebugMarkerMemory();

#endif
