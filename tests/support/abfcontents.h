#ifndef VX4_TESTS_SUPPORT_ABFCONTENTS_H
#define VX4_TESTS_SUPPORT_ABFCONTENTS_H

// What a test reads back from an ABF2 file we wrote: its tags, the codes of
// its first signal, its sweeps and the scaling of its signals, found through
// the section map of its first block (76 bytes of file information, then
// 16-byte entries: block, bytes per entry, entry count; the data section is
// the eleventh, the tag section the twelfth, the sweep table the sixteenth).
#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vx4test {

// A tag of an ABF file: its time (in rows for a gap-free file) and comment.
struct FileTag_t {
    int32_t time = 0;
    std::string comment;
};

struct AbfSection_t {
    uint32_t block = 0;
    uint32_t entryBytes = 0;
    int64_t count = 0;
};

inline bool readAbfSection(const QByteArray &bytes, int index, AbfSection_t &section) {
    const int at = 76 + index * 16;
    if (bytes.size() < at + 16) {
        return false;
    }
    std::memcpy(&section.block, bytes.constData() + at, 4);
    std::memcpy(&section.entryBytes, bytes.constData() + at + 4, 4);
    std::memcpy(&section.count, bytes.constData() + at + 8, 8);
    return true;
}

inline QByteArray readAbfFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << path.toStdString();
        return {};
    }
    return file.readAll();
}

// The tag table of an ABF2 file.
inline std::vector<FileTag_t> readAbfTags(const QString &path) {
    std::vector<FileTag_t> tags;
    const QByteArray bytes = readAbfFile(path);
    AbfSection_t section;
    if (!readAbfSection(bytes, 11, section)) {
        ADD_FAILURE() << "no file information";
        return tags;
    }
    for (int64_t i = 0; i < section.count; i++) {
        const int64_t at = int64_t(section.block) * 512 + i * int64_t(section.entryBytes);
        if (section.entryBytes < 60 || at + 60 > bytes.size()) {
            ADD_FAILURE() << "tag " << i << " beyond the file";
            break;
        }
        FileTag_t tag;
        std::memcpy(&tag.time, bytes.constData() + at, 4);
        tag.comment.assign(bytes.constData() + at + 4, 56);
        tag.comment.erase(tag.comment.find_last_not_of(std::string(" \0", 2)) + 1);
        tags.push_back(tag);
    }
    return tags;
}

// The codes of the first of the file's `signalCount` interleaved 16-bit signals.
inline std::vector<int16_t> readAbfFirstSignal(const QString &path, int signalCount) {
    std::vector<int16_t> codes;
    const QByteArray bytes = readAbfFile(path);
    AbfSection_t section;
    if (!readAbfSection(bytes, 10, section) || section.entryBytes != 2 || signalCount <= 0) {
        ADD_FAILURE() << "no 16-bit data section";
        return codes;
    }
    const int64_t at = int64_t(section.block) * 512;
    if (at + section.count * 2 > bytes.size()) {
        ADD_FAILURE() << "data beyond the file";
        return codes;
    }
    codes.resize(size_t(section.count / signalCount));
    for (size_t r = 0; r < codes.size(); r++) {
        std::memcpy(&codes[r], bytes.constData() + at + int64_t(r) * signalCount * 2, 2);
    }
    return codes;
}

// A sweep of an ABF file in sweeps: its start in the file's time (rows from
// the file's first, the rows lost before it counted) and its length in
// values of every signal.
struct FileSweep_t {
    int32_t start = 0;
    int32_t length = 0;
};

// The sweep table of an ABF2 file (the sixteenth section); empty for a
// gap-free file.
inline std::vector<FileSweep_t> readAbfSweeps(const QString &path) {
    std::vector<FileSweep_t> sweeps;
    const QByteArray bytes = readAbfFile(path);
    AbfSection_t section;
    if (!readAbfSection(bytes, 15, section)) {
        ADD_FAILURE() << "no file information";
        return sweeps;
    }
    for (int64_t i = 0; i < section.count; i++) {
        const int64_t at = int64_t(section.block) * 512 + i * int64_t(section.entryBytes);
        if (section.entryBytes < 8 || at + 8 > bytes.size()) {
            ADD_FAILURE() << "sweep " << i << " beyond the file";
            break;
        }
        FileSweep_t sweep;
        std::memcpy(&sweep.start, bytes.constData() + at, 4);
        std::memcpy(&sweep.length, bytes.constData() + at + 4, 4);
        sweeps.push_back(sweep);
    }
    return sweeps;
}

// How a reader turns the codes of signal `signal` into values: the scale
// factor and offset of its ADC entry (the second section), and its unit from
// the strings section (the tenth: a 44-byte header, then the strings, each
// ended by a NUL, the first numbered 1).
struct AbfSignalScale_t {
    float scaleFactor = 0.0f;
    float offset = 0.0f;
    std::string unit;
};

inline AbfSignalScale_t readAbfSignalScale(const QString &path, int signal) {
    AbfSignalScale_t scale;
    const QByteArray bytes = readAbfFile(path);
    AbfSection_t adc;
    AbfSection_t strings;
    if (!readAbfSection(bytes, 1, adc) || !readAbfSection(bytes, 9, strings) || signal < 0 || signal >= adc.count) {
        ADD_FAILURE() << "no ADC entry " << signal << " in " << path.toStdString();
        return scale;
    }
    const int64_t at = int64_t(adc.block) * 512 + int64_t(signal) * int64_t(adc.entryBytes);
    if (adc.entryBytes < 82 || at + 82 > bytes.size()) {
        ADD_FAILURE() << "ADC entry " << signal << " beyond the file";
        return scale;
    }
    int32_t unitIndex = 0;
    std::memcpy(&scale.scaleFactor, bytes.constData() + at + 40, 4);
    std::memcpy(&scale.offset, bytes.constData() + at + 44, 4);
    std::memcpy(&unitIndex, bytes.constData() + at + 78, 4);
    int64_t text = int64_t(strings.block) * 512 + 44;
    for (int32_t n = 1; n < unitIndex && text > 0 && text < bytes.size(); n++) {
        text = bytes.indexOf('\0', int(text)) + 1;
    }
    if (unitIndex < 1 || text <= 0 || text >= bytes.size()) {
        ADD_FAILURE() << "no unit string " << unitIndex;
        return scale;
    }
    scale.unit = bytes.mid(int(text), bytes.indexOf('\0', int(text)) - int(text)).toStdString();
    return scale;
}

} // namespace vx4test

#endif
