// The C library's file entry points the program uses, in this executable:
// each hands its call on to the library's own (the next definition, found
// with dlsym), first waiting as the slow disk of slowdisk.h says. This file
// compiles alone: it gives these functions other names in C++ and their
// library names only as symbols, so that no header's declaration of them
// meets its own.
#include "tests/app/e2e/slowdisk.h"

#include <QFile>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Delays and records file calls under one folder and can hold back writes to data files there.
// arm() fills the one shared state, then raises slowArmed; from then on the replaced entry points
// check their path or descriptor, sleep in slowCall or wait in heldWrite, and go on to the
// library's function. The state's mutex is not kept during a sleep or wait, so a test can read
// counts or let writes go meanwhile. holdWrites(true) belongs after arm(), which clears a hold;
// the records stay readable after disarm() until the next arm().
struct SlowDiskState {
    std::mutex mutex;
    std::condition_variable writesLet;
    std::string folder; // ends in "/"
    std::chrono::milliseconds delay{0};
    bool writesHeld = false;
    std::chrono::steady_clock::time_point heldUntil;
    // Goes down again as each wait ends, while `held` keeps growing until arm() clears it. arm()
    // leaves this one alone, because a thread still waiting will decrement it itself.
    int waiting = 0;
    int held = 0;
    int slowed = 0;
    std::thread::id armingThread;
    std::vector<std::string> slowedOnArmingThread;
    std::vector<std::string> made;
};

// Never destroyed: the library's calls may come after the end of main.
SlowDiskState &slowState() {
    static auto *state = new SlowDiskState;
    return *state;
}

// Lets calls pass without touching the mutex while the disk is not armed.
std::atomic<bool> slowArmed{false};
// A count rather than a flag, so that nested Bypass objects on one thread work.
thread_local int slowBypassed = 0;

// Compares text only: with the folder "/tmp/a/", "/tmp/a/x" matches, but "/tmp/ab" and "/tmp/a"
// itself do not. It locks the mutex, which is not recursive, so callers must not hold it.
bool underSlowFolder(const char *path) {
    if (!slowArmed.load(std::memory_order_acquire) || slowBypassed > 0 || path == nullptr) {
        return false;
    }
    SlowDiskState &state = slowState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Without the test for empty, a comparison of zero characters would match every path.
    return !state.folder.empty() && std::strncmp(path, state.folder.c_str(), state.folder.size()) == 0;
}

// The disk's time for a call under the folder.
void slowCall(const char *path) {
    if (!underSlowFolder(path)) {
        return;
    }
    // Copied under the lock and slept on after it, so that calls from several threads are slow
    // side by side instead of one after another.
    std::chrono::milliseconds delay;
    {
        SlowDiskState &state = slowState();
        std::lock_guard<std::mutex> lock(state.mutex);
        delay = state.delay;
        ++state.slowed;
        if (std::this_thread::get_id() == state.armingThread) {
            state.slowedOnArmingThread.emplace_back(path);
        }
    }
    std::this_thread::sleep_for(delay);
}

void noteMade(const char *path, bool succeeded) {
    if (succeeded && underSlowFolder(path)) {
        SlowDiskState &state = slowState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.made.emplace_back(path);
    }
}

// A write to a data file under the folder waits while writes are held.
void heldWrite(int fd) {
    if (!slowArmed.load(std::memory_order_acquire) || slowBypassed > 0) {
        return;
    }
    {
        // A first look at the hold spares writes the readlink while nothing is held.
        SlowDiskState &state = slowState();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.writesHeld) {
            return;
        }
    }
    // A write names no path, so it is read back from the descriptor's link in /proc.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    // readlink adds no terminator; one byte is kept free for it.
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    // Covers readlink's -1 on failure, and keeps the step four characters back inside the buffer:
    // "/d/a.dat" has length 8, so the extension starts at index 4.
    if (length <= 4) {
        return;
    }
    target[length] = '\0';
    const char *extension = target + length - 4;
    if (!underSlowFolder(target) || (std::strcmp(extension, ".dat") != 0 && std::strcmp(extension, ".abf") != 0)) {
        return;
    }
    SlowDiskState &state = slowState();
    std::unique_lock<std::mutex> lock(state.mutex);
    ++state.waiting;
    ++state.held;
    // The wait gives up the mutex, so holdWrites can get in to clear the flag. If the hold ended
    // since the first look, this returns at once.
    state.writesLet.wait_until(lock, state.heldUntil, [&] { return !state.writesHeld; });
    --state.waiting;
}

template <class Function> Function nextDefinition(const char *name) {
    // RTLD_NEXT skips this executable's own symbol; finding that one would make the function call
    // itself without end.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool mayCreate(int flags) {
    // O_TMPFILE shares a bit with O_DIRECTORY, so all its bits are compared; otherwise opening a
    // directory would count as creating.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

using OpenFunction = int (*)(const char *, int, ...);

int openThrough(const char *name, const char *path, int flags, va_list arguments) {
    // Slot 0 is for "open", slot 1 for "open64". Two threads may both look a function up the first
    // time; they store the same pointer.
    static std::atomic<OpenFunction> opens[2];
    const int which = std::strcmp(name, "open") == 0 ? 0 : 1;
    OpenFunction next = opens[which].load();
    if (next == nullptr) {
        next = nextDefinition<OpenFunction>(name);
        opens[which] = next;
    }
    // The caller passes a mode only when the flags may create a file, and reading an argument that
    // was not passed is undefined. Other opens hand on 0 and are not slowed.
    mode_t mode = 0;
    if (mayCreate(flags)) {
        mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
        slowCall(path);
    }
    const int fd = next(path, flags, mode);
    if (mayCreate(flags)) {
        noteMade(path, fd >= 0);
    }
    return fd;
}

} // namespace

extern "C" {

int vx4SlowOpen(const char *path, int flags, ...) __asm__("open");
int vx4SlowOpen64(const char *path, int flags, ...) __asm__("open64");
int vx4SlowMkdir(const char *path, mode_t mode) __asm__("mkdir");
// The buffer is only handed on, so its real type is not needed here.
int vx4SlowStat(const char *path, void *buffer) __asm__("stat");
int vx4SlowStat64(const char *path, void *buffer) __asm__("stat64");
int vx4SlowLstat(const char *path, void *buffer) __asm__("lstat");
int vx4SlowLstat64(const char *path, void *buffer) __asm__("lstat64");
int vx4SlowStatx(int directory, const char *path, int flags, unsigned int mask, void *buffer) __asm__("statx");
int vx4SlowAccess(const char *path, int how) __asm__("access");
ssize_t vx4SlowWrite(int fd, const void *bytes, size_t count) __asm__("write");
ssize_t vx4SlowPwrite(int fd, const void *bytes, size_t count, off_t offset) __asm__("pwrite");
ssize_t vx4SlowPwrite64(int fd, const void *bytes, size_t count, off_t offset) __asm__("pwrite64");

// va_start must stand in the variadic function itself, so the shared work takes a va_list.
int vx4SlowOpen(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openThrough("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

int vx4SlowOpen64(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openThrough("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

int vx4SlowMkdir(const char *path, mode_t mode) {
    static const auto next = nextDefinition<int (*)(const char *, mode_t)>("mkdir");
    slowCall(path);
    const int result = next(path, mode);
    // A mkdir that fails, for instance because the folder exists, is slowed but not recorded.
    noteMade(path, result == 0);
    return result;
}

#define VX4_SLOW_LOOKUP(function, symbol)                                                                              \
    int function(const char *path, void *buffer) {                                                                     \
        static const auto next = nextDefinition<int (*)(const char *, void *)>(symbol);                                \
        slowCall(path);                                                                                                \
        return next(path, buffer);                                                                                     \
    }
VX4_SLOW_LOOKUP(vx4SlowStat, "stat")
VX4_SLOW_LOOKUP(vx4SlowStat64, "stat64")
VX4_SLOW_LOOKUP(vx4SlowLstat, "lstat")
VX4_SLOW_LOOKUP(vx4SlowLstat64, "lstat64")
#undef VX4_SLOW_LOOKUP

int vx4SlowStatx(int directory, const char *path, int flags, unsigned int mask, void *buffer) {
    static const auto next = nextDefinition<int (*)(int, const char *, int, unsigned int, void *)>("statx");
    slowCall(path);
    return next(directory, path, flags, mask, buffer);
}

int vx4SlowAccess(const char *path, int how) {
    static const auto next = nextDefinition<int (*)(const char *, int)>("access");
    slowCall(path);
    return next(path, how);
}

ssize_t vx4SlowWrite(int fd, const void *bytes, size_t count) {
    static const auto next = nextDefinition<ssize_t (*)(int, const void *, size_t)>("write");
    heldWrite(fd);
    return next(fd, bytes, count);
}

ssize_t vx4SlowPwrite(int fd, const void *bytes, size_t count, off_t offset) {
    static const auto next = nextDefinition<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    heldWrite(fd);
    return next(fd, bytes, count, offset);
}

ssize_t vx4SlowPwrite64(int fd, const void *bytes, size_t count, off_t offset) {
    static const auto next = nextDefinition<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite64");
    heldWrite(fd);
    return next(fd, bytes, count, offset);
}

} // extern "C"

namespace vx4test::slowdisk {

void arm(const QString &folder, std::chrono::milliseconds delay) {
    SlowDiskState &state = slowState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // Paths are compared as the bytes the library receives, hence encodeName. "/tmp/a" and
        // "/tmp/a/" both become "/tmp/a/".
        state.folder =
            QFile::encodeName(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')).toStdString();
        state.delay = delay;
        state.writesHeld = false;
        state.held = 0;
        state.slowed = 0;
        state.armingThread = std::this_thread::get_id();
        state.slowedOnArmingThread.clear();
        state.made.clear();
    }
    // Raised last, so that a thread that sees it finds the state filled in.
    slowArmed.store(true, std::memory_order_release);
}

void disarm() {
    // Lowered before the hold is released, so that writes starting now pass straight through while
    // those already waiting are woken.
    slowArmed.store(false, std::memory_order_release);
    holdWrites(false);
}

void holdWrites(bool held) {
    SlowDiskState &state = slowState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.writesHeld = held;
        // One deadline for the whole hold, not one per write: with the limit of 8 s, a write that
        // arrives 3 s into it waits at most 5 s.
        state.heldUntil = std::chrono::steady_clock::now() + writeHoldLimit;
    }
    state.writesLet.notify_all();
}

int slowedCalls() {
    SlowDiskState &state = slowState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.slowed;
}

int writesWaiting() {
    SlowDiskState &state = slowState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.waiting;
}

int writesHeld() {
    SlowDiskState &state = slowState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.held;
}

namespace {

// Undoes the encoding of arm(). Its callers hold the mutex while it copies, since other threads
// may be adding paths.
QStringList pathsOf(const std::vector<std::string> &paths) {
    QStringList list;
    for (const std::string &path : paths) {
        list << QFile::decodeName(QByteArray::fromStdString(path));
    }
    return list;
}

} // namespace

QStringList made() {
    SlowDiskState &state = slowState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return pathsOf(state.made);
}

QStringList slowedOnArmingThread() {
    SlowDiskState &state = slowState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return pathsOf(state.slowedOnArmingThread);
}

// The count belongs to the thread, so a Bypass must be destroyed on the thread that made it.
Bypass::Bypass() {
    ++slowBypassed;
}

Bypass::~Bypass() {
    --slowBypassed;
}

} // namespace vx4test::slowdisk
