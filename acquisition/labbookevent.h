#ifndef VX4_ACQUISITION_LABBOOKEVENT_H
#define VX4_ACQUISITION_LABBOOKEVENT_H

#include "devicelib/measurement.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <initializer_list>

// One entry of the labbook. The creator allocates the event on the heap, fills
// its public fields and hands the pointer to the labbook, which stamps the two
// times, asks for the text line and owns the event from then on.
class LabbookEvent {
public:
    explicit LabbookEvent(int type);
    virtual ~LabbookEvent();

    LabbookEvent(const LabbookEvent &) = delete;
    LabbookEvent &operator=(const LabbookEvent &) = delete;

    // The full line as written to the labbook files.
    virtual QString toText();
    // The short form, for displays with little room.
    virtual QString toShortText();
    // Brings every measurement to its best prefix; runs once.
    virtual void normalizeUnits();

    int type;
    QString wallTime;
    QString recordingTime;
    QString separator;
    bool unitsNormalized;

protected:
    // "wallTime, recordingTime, kindName, ": what every typed line starts with.
    QString head(const QString &kindName) const;
    // The pieces after the head, joined with the separator.
    QString joined(const QStringList &pieces) const;
    // "12.3457 [pA]"; "-" stands for the number when it is missing.
    static QString longValue(const vx4cl::Measurement_t &measurement, bool missing = false);
    // "12.35pA"; "-" stands for the number when it is missing.
    static QString shortValue(const vx4cl::Measurement_t &measurement, bool missing = false);
    void normalizeOnce(std::initializer_list<vx4cl::Measurement_t *> measurements);
};

// Name under which the pointer crosses queued connections.
using LabbookEventPtr = LabbookEvent *;
Q_DECLARE_METATYPE(LabbookEvent *)

#endif
