#include "controls/protocolparameterfile.h"

#include <QLocale>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

const QString separator = QStringLiteral(": ");

// "key: number" with an unsigned decimal number no larger than `max`.
bool headerValue(const QString &line, uint64_t max, uint64_t &value) {
    const QStringList parts = line.split(separator, Qt::KeepEmptyParts);
    if (parts.size() != 2) {
        return false;
    }
    bool ok = false;
    value = parts[1].toULongLong(&ok);
    return ok && value <= max;
}

} // namespace

QString protocolValueText(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray formatProtocolFile(const ProtocolFile_t &file) {
    QString text;
    text += QStringLiteral("Compatibility:\n");
    text += QStringLiteral("version: %1\n").arg(file.header.version);
    text += QStringLiteral("subversion: %1\n").arg(file.header.subversion);
    text += QStringLiteral("firmware: %1\n").arg(file.header.firmware);
    text += QStringLiteral("\n");
    text += QStringLiteral("protocol: %1\n").arg(file.protocol);
    for (const auto &[name, value] : file.parameters) {
        text += name + separator + protocolValueText(value) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

ParsedProtocolFile_t parseProtocolFile(const QByteArray &contents, const ParameterCount_t &parameterCount) {
    ParsedProtocolFile_t out;
    const QStringList lines = QString::fromUtf8(contents).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    if (lines.size() < 6) {
        return out;
    }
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
    const int count = parameterCount(ok, out.file.protocol);
    // A missing line reads as an empty one, which has no ": ".
    if (count < 0 || lines.size() < 6 + count) {
        return out;
    }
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
