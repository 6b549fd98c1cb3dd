#ifndef VX4_APP_HOMEFOLDERS_H
#define VX4_APP_HOMEFOLDERS_H

// Creates the program's data folders under the user's home directory
// (QDir::homePath()): Vexa4/Recordings, Vexa4/Protocols, Vexa4/Logs,
// Vexa4/Analysis and Vexa4/Labbooks, with any missing parent. Folders that
// exist are kept as they are; a folder that cannot be created is skipped
// without a report.
void createHomeFolders();

#endif
