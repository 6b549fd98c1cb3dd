#ifndef VX4_TESTS_SUPPORT_THREADWAKEUPS_H
#define VX4_TESTS_SUPPORT_THREADWAKEUPS_H

// How often this process's threads were woken: the voluntary context switches
// Linux counts per thread, read from /proc/self/task. Tests and benchmarks
// find the threads by the names they give themselves.
#include <dirent.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vx4test {

// The voluntary context switches of thread `tid` so far; -1 when it is gone.
inline long voluntarySwitchesOf(long tid) {
    static const char key[] = "voluntary_ctxt_switches:";
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(std::strlen(key)));
        }
    }
    return -1;
}

// The name of thread `tid` (at most 15 characters, as the system keeps it).
inline std::string threadNameOf(long tid) {
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The ids of this process's threads.
inline std::vector<long> threadIds() {
    std::vector<long> tids;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return tids;
    }
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') {
            tids.push_back(std::stol(entry->d_name));
        }
    }
    closedir(tasks);
    return tids;
}

// The ids of this process's threads named `name`.
inline std::vector<long> threadsNamed(const std::string &name) {
    std::vector<long> named;
    for (const long tid : threadIds()) {
        if (threadNameOf(tid) == name) {
            named.push_back(tid);
        }
    }
    return named;
}

// The voluntary context switches of this process's threads, summed by name.
inline std::map<std::string, long> wakeUpsByName() {
    std::map<std::string, long> byName;
    for (const long tid : threadIds()) {
        const long switches = voluntarySwitchesOf(tid);
        if (switches >= 0) {
            byName[threadNameOf(tid)] += switches;
        }
    }
    return byName;
}

} // namespace vx4test

#endif
