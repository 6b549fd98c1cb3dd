/*
 * Writes the process-wide diagnostic logs and decides from marker files which categories are on.
 * Each DiagnosticLogFile is only a holder: the file, its lock and the count of holders live in one
 * SharedLog_t per log, reached through sharedLog. Opening raises the count and closing lowers it,
 * and the write functions do nothing for a holder that has not opened successfully.
 */
#include "devicelib/diagnosticlog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace vx4CommLib {

namespace {

// Indexed by LogCategory_t, so the order must follow the enum's values.
const char *const markerNames[logCategoriesNum] = {"vx4_DEMO.pls", "vx4_RX_RAW.pls", "vx4_RX.pls",
                                                   "vx4_TX.pls",   "vx4_TEMP.pls",   "vx4_DOC.pls"};

// `enabled[c]` is written only inside the call_once on `looked[c]`, so reading it after that call
// needs no further lock. A marker added or removed after the first look has no effect until the
// process restarts.
struct MarkerCache_t {
    std::once_flag looked[logCategoriesNum];
    bool enabled[logCategoriesNum] = {};
};

MarkerCache_t &markerCache() {
    static MarkerCache_t cache;
    return cache;
}

// The shared state of one log file.
struct SharedLog_t {
    SharedLog_t(const char *baseName, int category) : baseName(baseName), category(category) {}

    const char *const baseName;
    const int category;
    std::mutex lock;
    std::FILE *file = nullptr;
    // Guarded by `lock`, as are `file` and `record`. `file` is non-null exactly while this count
    // is above zero.
    int holders = 0;
    std::string record; // reused for every record
};

SharedLog_t &sharedLog(DiagnosticLog_t log) {
    static SharedLog_t transmit{"vx4CommLib_tx", LogTx};
    static SharedLog_t rawReceive{"vx4CommLib_rxRaw", LogRxRaw};
    return log == DiagnosticLog_t::Transmit ? transmit : rawReceive;
}

} // namespace

std::string profileFolder() {
    for (const char *name : {"USERPROFILE", "HOME"}) {
        const char *value = std::getenv(name);
        // A variable set to an empty text counts as unset, so an empty USERPROFILE still falls
        // through to HOME.
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

bool isLogEnabled(int category) {
    if (category < 0 || category >= logCategoriesNum) {
        return false;
    }
    MarkerCache_t &cache = markerCache();
    std::call_once(cache.looked[category], [&] {
        const std::string folder = profileFolder();
        std::error_code error;
        // The overload taking an error code answers false for an unreadable path instead of
        // throwing out of the call_once.
        cache.enabled[category] = !folder.empty() && std::filesystem::is_regular_file(
                                                         std::filesystem::path(folder) / markerNames[category], error);
    });
    return cache.enabled[category];
}

std::string DiagnosticLogFile::path(DiagnosticLog_t log) {
    const std::string folder = profileFolder();
    if (folder.empty()) {
        return {};
    }
    return (std::filesystem::path(folder) / (std::string(sharedLog(log).baseName) + ".txt")).string();
}

DiagnosticLogFile::DiagnosticLogFile(DiagnosticLog_t log) : log(log) {}

DiagnosticLogFile::~DiagnosticLogFile() {
    close();
}

void DiagnosticLogFile::open() {
    if (held) {
        return;
    }
    SharedLog_t &shared = sharedLog(log);
    std::lock_guard<std::mutex> lock(shared.lock);
    if (shared.holders == 0) {
        const std::string file = path(log);
        // Binary mode keeps raw bytes and line ends unchanged on Windows, and "w" empties what an
        // earlier run left. On failure the count stays 0 and `held` false, so a later open tries
        // again.
        shared.file = file.empty() ? nullptr : std::fopen(file.c_str(), "wb");
        if (shared.file == nullptr) {
            return;
        }
    }
    ++shared.holders;
    held = true;
}

void DiagnosticLogFile::openIfEnabled() {
    if (isLogEnabled(sharedLog(log).category)) {
        open();
    }
}

void DiagnosticLogFile::close() {
    if (!held) {
        return;
    }
    SharedLog_t &shared = sharedLog(log);
    std::lock_guard<std::mutex> lock(shared.lock);
    held = false;
    // With two holders the first close takes the count from 2 to 1 and the file stays open; the
    // second reaches 0 and closes it. An open after that starts from 0 again and empties the file.
    if (--shared.holders == 0) {
        std::fclose(shared.file);
        shared.file = nullptr;
    }
}

void DiagnosticLogFile::writeTransmitRecord(const uint8_t *message, size_t messageLength, uint32_t bytesHanded,
                                            uint32_t bytesWritten) {
    // A 20-byte message handed over whole, of which 18 bytes were written, gets the header line
    // "20 20 18".
    writeRecord("\n" + std::to_string(messageLength) + " " + std::to_string(bytesHanded) + " " +
                    std::to_string(bytesWritten) + "\n",
                message, messageLength);
}

void DiagnosticLogFile::writeDemoTransmitRecord(const uint8_t *message, size_t messageLength) {
    writeRecord("\n" + std::to_string(messageLength) + " " + std::to_string(messageLength) + "\n", message,
                messageLength);
}

void DiagnosticLogFile::writeRecord(const std::string &header, const uint8_t *message, size_t messageLength) {
    // `held` is this holder's own and not covered by the log's lock, so one holder's open, close
    // and writes must not overlap.
    if (!held) {
        return;
    }
    SharedLog_t &shared = sharedLog(log);
    std::lock_guard<std::mutex> lock(shared.lock);
    std::string &record = shared.record;
    record = header;
    char entry[32];
    for (size_t k = 0; k < messageLength; ++k) {
        // Byte 0x0a at index 16 becomes "016:0a ". Three digits are a minimum: index 1000 prints
        // as "1000:", and even a 20-digit index fits the 32-byte buffer.
        const int n = std::snprintf(entry, sizeof entry, "%03zu:%02x ", k, static_cast<unsigned>(message[k]));
        record.append(entry, static_cast<size_t>(n));
        // Index 15 ends the first line. A message of exactly 16 bytes therefore ends with two line
        // ends, this one and the closing one below.
        if (k % 16 == 15) {
            record += '\n';
        }
    }
    record += '\n';
    std::fwrite(record.data(), 1, record.size(), shared.file);
    // Flushing after each record hands it to the system at once, so it is not lost in the stdio
    // buffer if the process dies.
    std::fflush(shared.file);
}

void DiagnosticLogFile::writeRaw(const uint8_t *data, size_t size) {
    if (!held || size == 0) {
        return;
    }
    SharedLog_t &shared = sharedLog(log);
    std::lock_guard<std::mutex> lock(shared.lock);
    std::fwrite(data, 1, size, shared.file);
    std::fflush(shared.file);
}

} // namespace vx4CommLib
