#ifndef VX4_DEVICELIB_DIAGNOSTICLOG_H
#define VX4_DEVICELIB_DIAGNOSTICLOG_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx4CommLib {

// Diagnostic categories; each is enabled by a marker file in the user's
// profile folder: 0 "vx4_DEMO.pls", 1 "vx4_RX_RAW.pls" (raw receive log),
// 2 "vx4_RX.pls", 3 "vx4_TX.pls" (transmit log), 4 "vx4_TEMP.pls",
// 5 "vx4_DOC.pls".
enum LogCategory_t : int {
    LogDemo = 0,
    LogRxRaw = 1,
    LogRx = 2,
    LogTx = 3,
    LogTemp = 4,
    LogDoc = 5,
};
constexpr int logCategoriesNum = 6;

// Whether the category's marker exists as a regular file (a folder of that
// name does not count). Each category is looked up once per process, on first
// asking, from any thread; other numbers answer false.
bool isLogEnabled(int category);

// The user's profile folder: USERPROFILE, else HOME; empty when neither is set
// (no marker is then found and no log opened).
std::string profileFolder();

// The two diagnostic logs, in the profile folder.
enum class DiagnosticLog_t {
    Transmit,   // "vx4CommLib_tx.txt", category 3: a text record per command message written
    RawReceive, // "vx4CommLib_rxRaw.txt", category 1: every byte read, unchanged
};

// One holder's use of a process-wide diagnostic log. Each log is one file for
// the whole process: the first holder to open it creates or empties it, later
// holders share it, and it is closed when its last holder closes. Records are
// written whole under the log's lock and flushed, so the records of several
// devices never interleave within a record.
class DiagnosticLogFile {
public:
    explicit DiagnosticLogFile(DiagnosticLog_t log);
    ~DiagnosticLogFile();
    DiagnosticLogFile(const DiagnosticLogFile &) = delete;
    DiagnosticLogFile &operator=(const DiagnosticLogFile &) = delete;

    // Takes hold of the log file; nothing when already held. A file that
    // cannot be opened leaves this holder without it, silently.
    void open();
    // open() when the log's category is enabled.
    void openIfEnabled();
    // Lets go of the log file; nothing when not held.
    void close();
    bool isOpen() const { return held; }

    // "\n<message length> <bytes handed to the write> <bytes written>\n", then
    // "kkk:hh " per byte with a line end after every sixteenth, then "\n".
    void writeTransmitRecord(const uint8_t *message, size_t messageLength, uint32_t bytesHanded, uint32_t bytesWritten);
    // The same with the two-number header "\n<length> <length>\n" of the
    // demonstration devices.
    void writeDemoTransmitRecord(const uint8_t *message, size_t messageLength);
    // Appends bytes unchanged.
    void writeRaw(const uint8_t *data, size_t size);

    // The path of a log file.
    static std::string path(DiagnosticLog_t log);

private:
    void writeRecord(const std::string &header, const uint8_t *message, size_t messageLength);

    DiagnosticLog_t log;
    bool held = false;
};

} // namespace vx4CommLib

#endif
