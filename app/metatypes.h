#ifndef VX4_APP_METATYPES_H
#define VX4_APP_METATYPES_H

// Makes every record type that crosses threads in queued signals known to
// Qt's meta-type system under its fixed name. main() calls it once, after
// creating the application object and before any window or thread exists.
// Calling it again changes nothing.
void registerMetaTypes();

#endif
