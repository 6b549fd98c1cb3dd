/*
 * Turns protocol parameter sets into line-based text and back, and moves that text to and from
 * disk. For saving, the formatter's bytes go to the atomic writer; for loading, the bounded reader
 * fills a byte array that the parser then splits by fixed line positions. The parser doesn't know
 * the protocols itself: it asks a callback how many parameter lines the given protocol has.
 * Nothing is kept between calls, and failures come back as return values.
 */
#include "controls/protocolparameterfile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The space belongs to the separator, so "version:3" doesn't split and is refused.
const QString separator = QStringLiteral(": ");

// "key: number" with an unsigned decimal number no larger than `max`.
bool headerValue(const QString &line, uint64_t max, uint64_t &value) {
    // Exactly two parts are required, so "a: b: 3" is refused. The key itself isn't compared; the
    // caller relies on the line's position.
    const QStringList parts = line.split(separator, Qt::KeepEmptyParts);
    if (parts.size() != 2) {
        return false;
    }
    bool ok = false;
    // Written even when the result is false, so callers use it only after success. With a `max` of
    // 255, "version: 256" parses but is refused.
    value = parts[1].toULongLong(&ok);
    return ok && value <= max;
}

} // namespace

QString protocolValueText(double value) {
    // The shortest digits that read back as the same double, so 0.1 is written as "0.1" and a save
    // and load doesn't alter it.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray formatProtocolFile(const ProtocolFile_t &file) {
    QString text;
    text += QStringLiteral("Compatibility:\n");
    text += QStringLiteral("version: %1\n").arg(file.header.version);
    text += QStringLiteral("subversion: %1\n").arg(file.header.subversion);
    text += QStringLiteral("firmware: %1\n").arg(file.header.firmware);
    // This blank line is index 4 and keeps the protocol at index 5, where the parser looks for it.
    text += QStringLiteral("\n");
    text += QStringLiteral("protocol: %1\n").arg(file.protocol);
    for (const auto &[name, value] : file.parameters) {
        // A name must not contain ": " or a newline, since the parser splits on both.
        text += name + separator + protocolValueText(value) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

// Every early return leaves `body` at its initial value though `file` may be partly filled, so
// look at `body` before using `file`.
ParsedProtocolFile_t parseProtocolFile(const QByteArray &contents, const ParameterCount_t &parameterCount) {
    ParsedProtocolFile_t out;
    const QStringList lines = QString::fromUtf8(contents).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    if (lines.size() < 6) {
        return out;
    }
    // Decided before the version lines are checked, so a waveform file is recognised whatever they
    // hold.
    if (lines[5].split(separator, Qt::KeepEmptyParts).first() == QLatin1String("Waveform 1")) {
        out.body = ParsedProtocolFile_t::Waveform;
        return out;
    }
    uint64_t version = 0, subversion = 0, firmware = 0;
    if (!headerValue(lines[1], std::numeric_limits<uint8_t>::max(), version) ||
        !headerValue(lines[2], std::numeric_limits<uint8_t>::max(), subversion) ||
        !headerValue(lines[3], std::numeric_limits<uint32_t>::max(), firmware)) {
        return out;
    }
    out.file.header = {static_cast<uint8_t>(version), static_cast<uint8_t>(subversion),
                       static_cast<uint32_t>(firmware)};

    const QStringList protocol = lines[5].split(separator, Qt::KeepEmptyParts);
    bool ok = false;
    out.file.protocol = protocol.size() == 2 ? protocol[1].toInt(&ok) : 0;
    // `ok` tells the callback whether the number was readable, since an unreadable one also
    // arrives as 0. A negative count refuses the file.
    const int count = parameterCount(ok, out.file.protocol);
    // A missing line reads as an empty one, which has no ": ".
    if (count < 0 || lines.size() < 6 + count) {
        return out;
    }
    // Later lines are ignored. Two parameters give nine pieces, the last one empty after the final
    // newline; the loop reads indexes 6 and 7.
    for (int i = 6; i < 6 + count; ++i) {
        const QStringList parts = lines[i].split(separator, Qt::KeepEmptyParts);
        if (parts.size() != 2) {
            return out;
        }
        const double value = parts[1].toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            return out;
        }
        out.file.parameters.emplace_back(parts[0], value);
    }
    out.body = ParsedProtocolFile_t::Protocol;
    return out;
}

bool saveProtocolFileText(const QString &path, const QByteArray &contents) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the previous file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (file.write(contents) != contents.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

FileRefusal_t readProtocolFileText(const QString &path, QByteArray &contents) {
    contents.clear();
#ifdef Q_OS_UNIX
    // The kind of file is checked before it is opened (opening a FIFO for
    // reading waits for a writer), and again on what was opened, which a
    // swap in between cannot change; the open never blocks.
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        // ENOTDIR means that part of the path isn't a directory, so the file can't exist either.
        return errno == ENOENT || errno == ENOTDIR ? FileRefusal_t::Missing : FileRefusal_t::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        return FileRefusal_t::NotRegularFile;
    }
    if (info.st_size > maxProtocolFileBytes) {
        return FileRefusal_t::TooLarge;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return FileRefusal_t::Unreadable;
    }
    // From here on failures are recorded, not returned, so that every path reaches the close.
    FileRefusal_t result = FileRefusal_t::None;
    if (::fstat(fd, &info) != 0) {
        result = FileRefusal_t::Unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        result = FileRefusal_t::NotRegularFile;
    } else if (info.st_size > maxProtocolFileBytes) {
        result = FileRefusal_t::TooLarge;
    } else {
        // One byte more than allowed tells a file that grew meanwhile.
        contents.resize(static_cast<int>(maxProtocolFileBytes + 1));
        qint64 size = 0;
        // A read may deliver less than asked, so it repeats until end of file or a full buffer. A
        // file of exactly the limit stops at end of file and is accepted; one more byte fills the
        // buffer and is refused.
        while (size < contents.size()) {
            const ssize_t n = ::read(fd, contents.data() + size, static_cast<size_t>(contents.size() - size));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                result = FileRefusal_t::Unreadable;
                break;
            }
            if (n == 0) {
                break;
            }
            size += n;
        }
        if (result == FileRefusal_t::None && size > maxProtocolFileBytes) {
            result = FileRefusal_t::TooLarge;
        }
        contents.resize(result == FileRefusal_t::None ? static_cast<int>(size) : 0);
    }
    ::close(fd);
    return result;
#else
    const QFileInfo info(path);
    if (!info.exists()) {
        return FileRefusal_t::Missing;
    }
    if (!info.isFile()) {
        return FileRefusal_t::NotRegularFile;
    }
    if (info.size() > maxProtocolFileBytes) {
        return FileRefusal_t::TooLarge;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return FileRefusal_t::Unreadable;
    }
    contents = file.read(maxProtocolFileBytes + 1);
    if (contents.size() > maxProtocolFileBytes) {
        contents.clear();
        return FileRefusal_t::TooLarge;
    }
    return FileRefusal_t::None;
#endif
}

// An empty result means there is nothing to report, which includes a missing file.
QString fileRefusalMessage(const QString &what, const QString &path, FileRefusal_t refusal) {
    QString reason;
    switch (refusal) {
    case FileRefusal_t::None:
    case FileRefusal_t::Missing:
        return QString();
    case FileRefusal_t::Unreadable:
        reason = QStringLiteral("it cannot be read");
        break;
    case FileRefusal_t::NotRegularFile:
        reason = QStringLiteral("it is not a regular file");
        break;
    case FileRefusal_t::TooLarge:
        reason = QStringLiteral("it is larger than 1 MiB");
        break;
    }
    // The three-argument form substitutes in one pass, so a "%3" inside the path stays as it is.
    return QStringLiteral("%1 \"%2\" was not read: %3").arg(what, path, reason);
}
