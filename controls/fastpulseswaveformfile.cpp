/*
 * Turns waveform rows into file text and back, keeping no state between calls. The writer collects
 * lines in a list and joins them; the reader splits on the same newline and finds every line by
 * its fixed position, so a change of layout in one must be matched in the other. Both share the
 * field separator, and the reader fills a local result that it hands over only after the last row
 * has passed.
 */
#include "controls/fastpulseswaveformfile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

const QString separator = QStringLiteral(",");

// As a text stream writes a double: at most 6 significant digits, no
// trailing zeros.
QString number(double value) {
    return QString::number(value, 'g', 6);
}

bool readNumber(const QString &text, double &value) {
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// "key: number" with the number within `max`.
bool readHeaderLine(const QString &line, uint32_t max, uint32_t &value) {
    const QStringList parts = line.split(QStringLiteral(": "));
    // The key itself is not compared, but the space after the colon is required: "version:11"
    // gives one part and fails.
    if (parts.size() != 2) {
        return false;
    }
    bool ok = false;
    const qulonglong read = parts[1].toULongLong(&ok);
    // Reading 64 bits first lets a number beyond `max` be refused instead of wrapping in the cast
    // below.
    if (!ok || read > max) {
        return false;
    }
    value = static_cast<uint32_t>(read);
    return true;
}

// The fields of `line` as numbers, when there are exactly `count` of them.
bool readRow(const QString &line, int count, std::vector<double> &fields) {
    const QStringList parts = line.split(separator);
    // split keeps empty parts, so a trailing comma counts as one more field.
    if (parts.size() != count) {
        return false;
    }
    fields.clear();
    for (const QString &part : parts) {
        double value = 0.0;
        if (!readNumber(part, value)) {
            return false;
        }
        fields.push_back(value);
    }
    return true;
}

} // namespace

QByteArray formatWaveformFile(const FastPulsesWaveformFile_t &file) {
    QStringList lines;
    lines << QStringLiteral("Compatibility:") << QStringLiteral("version: %1").arg(file.header.version)
          << QStringLiteral("subversion: %1").arg(file.header.subversion)
          << QStringLiteral("firmware: %1").arg(file.header.firmware) << QString();
    lines << QStringLiteral("Waveform 1")
          << QStringList{QStringLiteral("Segment #"), QStringLiteral("Voltage [mV]"), QStringLiteral("Duration [ms]")}
                 .join(separator);
    int n = 1;
    for (const FastPulsesWaveformRow_t &segment : file.segments) {
        lines << QStringList{QString::number(n++), number(segment.voltage), number(segment.duration)}.join(separator);
    }
    lines << QStringLiteral("Waveform 2");
    QStringList header{QStringLiteral("Pulse #"), QStringLiteral("Voltage [mV]"), QStringLiteral("Wait time [ms]"),
                       QStringLiteral("Duration [us]")};
    if (file.pulseTrains) {
        header << QStringLiteral("Period [us]") << QStringLiteral("Pulses");
    }
    lines << header.join(separator);
    n = 1;
    for (const FastPulsesWaveformRow_t &pulse : file.pulses) {
        QStringList row{QString::number(n++), number(pulse.voltage), number(pulse.waitTime), number(pulse.duration)};
        if (file.pulseTrains) {
            // The count bypasses number(), which would round it to 6 significant digits.
            row << number(pulse.period) << QString::number(pulse.pulsesNumber);
        }
        lines << row.join(separator);
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool parseWaveformFile(const QByteArray &contents, int segments, int pulses, bool pulseTrains,
                       FastPulsesWaveformFile_t &out) {
    QStringList lines = QString::fromUtf8(contents).split(QLatin1Char('\n'));
    // The header (5), the title and column header of each waveform (4) and the rows.
    const int needed = 9 + segments + pulses;
    // This makes every index below valid: 2 segments and 3 pulses need 14 lines. Further lines,
    // such as the empty one after the final newline, are ignored.
    if (lines.size() < needed) {
        return false;
    }
    FastPulsesWaveformFile_t file;
    file.pulseTrains = pulseTrains;
    uint32_t version = 0;
    uint32_t subversion = 0;
    if (!readHeaderLine(lines[1], std::numeric_limits<uint8_t>::max(), version) ||
        !readHeaderLine(lines[2], std::numeric_limits<uint8_t>::max(), subversion) ||
        !readHeaderLine(lines[3], std::numeric_limits<uint32_t>::max(), file.header.firmware)) {
        return false;
    }
    file.header.version = static_cast<uint8_t>(version);
    file.header.subversion = static_cast<uint8_t>(subversion);

    int line = 7;
    std::vector<double> fields;
    for (int i = 0; i < segments; ++i) {
        if (!readRow(lines[line++], 3, fields)) {
            return false;
        }
        FastPulsesWaveformRow_t segment;
        segment.voltage = fields[1];
        segment.duration = fields[2];
        file.segments.push_back(segment);
    }
    // Skips waveform 2's title and column names: with 2 segments, from 9 to 11.
    line += 2;
    for (int i = 0; i < pulses; ++i) {
        if (!readRow(lines[line++], pulseTrains ? 6 : 4, fields)) {
            return false;
        }
        FastPulsesWaveformRow_t pulse;
        pulse.voltage = fields[1];
        pulse.waitTime = fields[2];
        pulse.duration = fields[3];
        if (pulseTrains) {
            pulse.period = fields[4];
            // Checked before the cast, since converting a double outside int's range is undefined.
            if (fields[5] < 0.0 || fields[5] > std::numeric_limits<int>::max()) {
                return false;
            }
            pulse.pulsesNumber = static_cast<int>(fields[5]);
        }
        file.pulses.push_back(pulse);
    }
    out = file;
    return true;
}
