#ifndef VX4_TESTS_APP_E2E_SLOWDISK_H
#define VX4_TESTS_APP_E2E_SLOWDISK_H

// A slow disk under one folder, for the whole program in this process. While
// it is armed, every mkdir, every create of a file (an open that may create
// it) and every look-up (stat, statx, access) of a path under the folder
// takes `delay` in the thread that makes it; while writes are held, every
// write to a data file there (".dat", ".abf") waits until they are let go,
// and at the latest until writeHoldLimit after they were held (so that a
// click that waits for the writes fails instead of hanging). The program reaches the disk through the C
// library's entry points, which this executable provides in the library's
// place (slowdisk.cpp) and hands on to it. The test's own look at the disk
// goes by at full speed (Bypass).
#include <QString>
#include <QStringList>

#include <chrono>

namespace vx4test::slowdisk {

// Held writes go through this long after they were held at the latest:
// less than the time a recording has after Stop to store its rows.
constexpr std::chrono::seconds writeHoldLimit{8};

void arm(const QString &folder, std::chrono::milliseconds delay);
// Back to full speed; held writes go through.
void disarm();
void holdWrites(bool held);
// The calls slowed since armed.
int slowedCalls();
// Writes that wait on the held disk now, and that waited since armed.
int writesWaiting();
int writesHeld();
// The paths made (folders and files) under the folder since it was armed,
// in the order they were made.
QStringList made();
// The paths of the calls slowed on the thread that armed the disk (the
// window's): each kept that thread for the disk's time.
QStringList slowedOnArmingThread();

// The calling thread's own calls go by the slow disk while one lives.
class Bypass {
public:
    Bypass();
    ~Bypass();
    Bypass(const Bypass &) = delete;
    Bypass &operator=(const Bypass &) = delete;
};

} // namespace vx4test::slowdisk

#endif
