#include "acquisition/recordingheader.h"

#include "devicelib/vx4commlib.h"

#include <QDateTime>
#include <QStringList>

namespace {

// The real rate of the rows at the selected rate; false when the library
// cannot tell.
bool realRate(vx4cl::Measurement_t &rate) {
    if (vx4CommLib::getSamplingRate(rate) != vx4CommLib::Success) {
        return false;
    }
    std::vector<vx4cl::Measurement_t> nominal;
    std::vector<vx4cl::Measurement_t> real;
    uint16_t defaultIdx = 0;
    if (vx4CommLib::getSamplingRates(nominal, defaultIdx) == vx4CommLib::Success &&
        vx4CommLib::getRealSamplingRates(real) == vx4CommLib::Success) {
        for (std::size_t i = 0; i < nominal.size() && i < real.size(); ++i) {
            if (nominal[i].value == rate.value && nominal[i].prefix == rate.prefix && nominal[i].unit == rate.unit) {
                rate = real[i];
                break;
            }
        }
    }
    return true;
}

// The real rate of the rows at the selected rate ("19.53125 kHz"), with as
// many digits as it needs; empty when the library cannot tell.
QString realRateText() {
    vx4cl::Measurement_t rate;
    if (!realRate(rate)) {
        return QString();
    }
    rate.normalizePrefix();
    return QString::number(rate.value, 'g', 12) + QLatin1Char(' ') +
           QString::fromStdString(vx4cl::prefixText(rate.prefix)) + QString::fromStdString(rate.unit);
}

// The ranges of the recorded current channels: one label when they are
// equal, else each in channel order ("200 pA, 2 nA, 200 pA"); empty when the
// library cannot tell.
QString currentRangesText(const std::vector<bool> &active, uint32_t currentChannels) {
    auto labelOf = [](uint32_t c) {
        vx4cl::RangedMeasurement_t range;
        if (vx4CommLib::getCurrentRange(range, static_cast<uint16_t>(c)) != vx4CommLib::Success) {
            return QString();
        }
        return QString::fromStdString(range.label(8));
    };
    QStringList labels;
    for (uint32_t c = 0; c < currentChannels; ++c) {
        if (c < active.size() && active[c]) {
            labels << labelOf(c);
        }
    }
    if (labels.isEmpty()) {
        labels << labelOf(0);
    }
    if (labels.contains(QString())) {
        return QString();
    }
    if (labels.count(labels.front()) == labels.size()) {
        return labels.front();
    }
    return labels.join(QStringLiteral(", "));
}

} // namespace

QString recordingHeaderText(const std::vector<bool> &active, uint32_t currentChannels) {
    std::string headerTemplate;
    vx4CommLib::getHeaderTemplate(headerTemplate);
    QString text = QString::fromStdString(headerTemplate);

    QString activeChannels;
    for (std::size_t i = 0; i < active.size(); ++i) {
        if (active[i]) {
            activeChannels += QLatin1Char(' ') + QString::number(i + 1);
        }
    }
    const QString ranges = currentRangesText(active, currentChannels);
    if (!ranges.isEmpty()) {
        text.replace(QStringLiteral("%currentRange%"), ranges);
    }
    const QString rate = realRateText();
    if (!rate.isEmpty()) {
        text.replace(QStringLiteral("%samplingRate%"), rate);
    }
    text.replace(QStringLiteral("%dateHour%"),
                 QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy hh:mm:ss.zzz")));
    text.replace(QStringLiteral("%activeChannels%"), activeChannels);
    uint16_t ratio = 0;
    if (vx4CommLib::getOversamplingRatio(ratio) == vx4CommLib::Success) {
        text.replace(QStringLiteral("%oversamplingRatio%"), QString::number(ratio));
        text.replace(QStringLiteral("%oversamplingFlag%"), QStringLiteral("enabled"));
    }
    return text;
}

double realSamplingRate() {
    vx4cl::Measurement_t rate;
    if (!realRate(rate)) {
        return 0.0;
    }
    rate.convertValue(vx4cl::noPrefixIndex);
    return rate.value;
}
