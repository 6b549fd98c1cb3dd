#ifndef VX4_CONTROLS_PROTOCOLPARAMETERFILE_H
#define VX4_CONTROLS_PROTOCOLPARAMETERFILE_H

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The text of a protocol parameter file: the compatibility header naming the
// device type, the protocol index, then one "name: value" line per parameter
// of that protocol. UTF-8, lines ended by "\n" only.
//
//     Compatibility:
//     version: 4
//     subversion: 3
//     firmware: 129
//
//     protocol: 3
//     Vhold: -70
//     ...
//
// A file whose sixth line starts with "Waveform 1" carries fast-pulses
// waveforms instead of a protocol.

struct ProtocolFileHeader_t {
    uint8_t version = 0;
    uint8_t subversion = 0;
    uint32_t firmware = 0;

    bool operator==(const ProtocolFileHeader_t &other) const {
        return version == other.version && subversion == other.subversion && firmware == other.firmware;
    }
};

struct ProtocolFile_t {
    ProtocolFileHeader_t header;
    int protocol = 0;
    // In file order: voltages, times, slopes, frequencies, adimensionals.
    std::vector<std::pair<QString, double>> parameters;
};

// The shortest text that reads back to the same double ("-70", "0.5",
// "1e+06", "1234567").
QString protocolValueText(double value);

QByteArray formatProtocolFile(const ProtocolFile_t &file);

// What a whole file holds, before anything is compared with a device.
struct ParsedProtocolFile_t {
    enum Body_t { Protocol, Waveform, Malformed };
    Body_t body = Malformed;
    ProtocolFile_t file;
};

// How many parameter lines follow a protocol line, or -1 to refuse the file.
// `readable` is false when the protocol line is not "protocol: integer".
using ParameterCount_t = std::function<int(bool readable, int protocol)>;

// Reads the header, the protocol line and as many parameter lines as
// `parameterCount` asks for; later lines are not looked at. Malformed: fewer
// lines, a header line that is not "key: unsigned number" within its field's
// width, a refused protocol line, a parameter line without exactly one ": " or
// whose value is not a finite number.
ParsedProtocolFile_t parseProtocolFile(const QByteArray &contents, const ParameterCount_t &parameterCount);

// The largest protocol parameter or waveform file that is read.
constexpr qint64 maxProtocolFileBytes = 1024 * 1024;

// Why a file was not read.
enum class FileRefusal_t { None, Missing, Unreadable, NotRegularFile, TooLarge };

// Reads `path` whole when it is a regular file (after links) of at most
// maxProtocolFileBytes. Anything else (a FIFO, a device, a folder, a larger
// file) is refused without reading from it, so a read never waits for a
// writer or runs on without end.
FileRefusal_t readProtocolFileText(const QString &path, QByteArray &contents);

// What the user is told of a refused file, `what` naming its kind
// ("Protocol parameter file"): empty for a file that was read or does not
// exist.
QString fileRefusalMessage(const QString &what, const QString &path, FileRefusal_t refusal);

// Writes the whole text through a temporary file that replaces `path` only
// when every byte was written: on failure the file at `path` stays as it was.
bool saveProtocolFileText(const QString &path, const QByteArray &contents);

#endif
