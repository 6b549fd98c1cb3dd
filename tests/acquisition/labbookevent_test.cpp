/*
 * Pins down the exact wording of labbook events and data-loss messages. Small factories build
 * events with fixed times and chosen measurements, and a table pairs each factory with the long
 * and the short text expected from its event. One parameterised test walks that table and prints
 * every event repeatedly, because printing also rescales the measurements the event holds. Two
 * further tests cover the data-loss wording and the rule that the rescaling happens once.
 */
#include "acquisition/dataloss.h"
#include "acquisition/labbookeventeventsdetection.h"
#include "acquisition/labbookeventivgraph.h"
#include "acquisition/labbookeventmembranemonitor.h"
#include "acquisition/labbookeventnoisereport.h"
#include "acquisition/labbookeventplaceholder.h"
#include "acquisition/labbookeventrcestimation.h"
#include "acquisition/labbookeventwrittennote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using vx4cl::Measurement_t;
// Stands for a measurement with no result; the texts must show a dash for it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The maker returns a new event that the caller owns. It is a function rather than a finished
// event because the test needs a fresh one for each printing order. The name becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
struct TextCase_t {
    const char *name;
    std::function<LabbookEvent *()> make;
    const char *text;
    const char *shortText;
};

// Times as the labbook stamps them.
template <typename Event> Event *stamped(Event *event, const char *recordingTime = "Not Recording") {
    // Fixed strings keep the expected texts independent of the clock. The event comes back under
    // its own type, so callers can go on to fill in fields of the derived class.
    event->wallTime = QStringLiteral("14:07:09.123");
    event->recordingTime = QString::fromLatin1(recordingTime);
    return event;
}

LabbookEvent *note(const char *text) {
    auto *event = stamped(new LabbookEventWrittenNote(1));
    event->note = QString::fromUtf8(text);
    return event;
}

// A measurement is a value, a prefix index and a unit. In the cases below index 0 is femto, 1
// pico, 2 nano, 3 micro, 4 milli, 5 no prefix and 7 mega.
LabbookEvent *noiseReport(Measurement_t mean, Measurement_t rms) {
    auto *event = stamped(new LabbookEventNoiseReport(3), "00:01:02.500");
    event->channel = 1;
    event->meanCurrent = mean;
    event->currentRms = rms;
    return event;
}

LabbookEvent *rcEstimation(Measurement_t resistance, Measurement_t capacitance) {
    auto *event = stamped(new LabbookEventRCEstimation(4));
    event->channel = 2;
    event->resistance = resistance;
    event->capacitance = capacitance;
    return event;
}

// The potential is filled in either way, so with the flag false the dash can only come from the
// flag, not from a missing value.
LabbookEvent *ivGraph(bool reversePotentialValid) {
    auto *event = stamped(new LabbookEventIVGraph(7));
    event->channel = 3;
    event->conductance = {2.5e-9, 5, "S"};
    event->currentOffset = {-12, 1, "A"};
    event->reversePotential = {0.0123, 5, "V"};
    event->reversePotentialValid = reversePotentialValid;
    return event;
}

// The long text is expected with up to six significant digits and the short one with two decimals:
// 12.345678 pA reads 12.3457 in the first and 12.35 in the second.
const TextCase_t textCases[] = {
    {"BaseIsTheTwoTimes", [] { return stamped(new LabbookEvent(5)); }, "14:07:09.123, Not Recording", ""},
    {"Placeholder", [] { return stamped(new LabbookEventPlaceholder(0)); },
     "14:07:09.123, Not Recording, Written Note, ''", ""},
    {"Note", [] { return note("seal formed"); }, "14:07:09.123, Not Recording, Written Note, 'seal formed'",
     "seal formed"},
    {"NoteQuotesAndUnicodeUnescaped", [] { return note("it's 5 µm, \"wide\""); },
     "14:07:09.123, Not Recording, Written Note, 'it's 5 µm, \"wide\"'", "it's 5 µm, \"wide\""},
    {"MembraneMonitor",
     [] {
         auto *event = stamped(new LabbookEventMembraneMonitor(2));
         event->channel = 4;
         return event;
     },
     "14:07:09.123, Not Recording, Membrane Monitor, Channel switched off: 4", "Ch: 4"},
    {"NoiseReport",
     [] {
         return noiseReport({12.345678, 1, "A"}, {1.5, 1, "A"});
     },
     "14:07:09.123, 00:01:02.500, Noise Report, Channel: 1, Mean Current: 12.3457 [pA], Current Rms: 1.5 [pA]",
     "Ch: 1, avg I: 12.35pA, rms I: 1.50pA"},
    {"NoiseReportNormalisesPrefixes",
     [] {
         // Both values need a new prefix, in opposite directions: 0.0000123 A becomes 12.3 uA and
         // 4500 fA becomes 4.5 pA.
         return noiseReport({0.0000123, 5, "A"}, {4500, 0, "A"});
     },
     "14:07:09.123, 00:01:02.500, Noise Report, Channel: 1, Mean Current: 12.3 [uA], Current Rms: 4.5 [pA]",
     "Ch: 1, avg I: 12.30uA, rms I: 4.50pA"},
    {"ZeroHasNoPrefix",
     [] {
         // Zero has no magnitude to pick a prefix from, so its pico is dropped and a blank is
         // printed in its place. A negative value is scaled by its size: -0.002 A becomes -2 mA.
         return noiseReport({0.0, 1, "A"}, {-0.002, 5, "A"});
     },
     "14:07:09.123, 00:01:02.500, Noise Report, Channel: 1, Mean Current: 0 [ A], Current Rms: -2 [mA]",
     "Ch: 1, avg I: 0.00 A, rms I: -2.00mA"},
    {"RCEstimation",
     [] {
         return rcEstimation({25e6, 5, "Ohm"}, {33.3, 1, "F"});
     },
     "14:07:09.123, Not Recording, RC Estimation, Channel: 2, Resistance: 25 [MOhm], Capacitance: 33.3 [pF]",
     "Ch: 2, R: 25.00MOhm, C: 33.30pF"},
    {"RCEstimationMissingValues",
     [] {
         // NaN and a negative capacitance both print as a dash, yet the prefixes they came with,
         // mega and pico, stay in the text.
         return rcEstimation({nan, 7, "Ohm"}, {-1.0, 1, "F"});
     },
     "14:07:09.123, Not Recording, RC Estimation, Channel: 2, Resistance: - [MOhm], Capacitance: - [pF]",
     "Ch: 2, R: -MOhm, C: -pF"},
    // From clipped current: no number, whatever value the event carries.
    {"RCEstimationSaturated",
     [] {
         // The factory returns the base type; the downcast is valid because it always creates this
         // derived class. The long text keeps the unit beside the word, while the short text drops
         // it.
         auto *event = static_cast<LabbookEventRCEstimation *>(rcEstimation({500e6, 5, "Ohm"}, {33.3, 1, "F"}));
         event->resistanceSaturated = true;
         return event;
     },
     "14:07:09.123, Not Recording, RC Estimation, Channel: 2, Resistance: saturated [MOhm], Capacitance: 33.3 [pF]",
     "Ch: 2, R: saturated, C: 33.30pF"},
    {"EventsDetection",
     [] {
         // Covers three prefixes in one event: 0.0015 s becomes 1.5 ms, 2.25 s keeps the blank
         // prefix, and 1234.5678 Hz becomes 1.2345678 kHz before rounding.
         auto *event = stamped(new LabbookEventEventsDetection(6));
         event->channel = 1;
         event->dwellTime = {0.0015, 5, "s"};
         event->interEventTime = {2.25, 5, "s"};
         event->eventsRate = {1234.5678, 5, "Hz"};
         return event;
     },
     "14:07:09.123, Not Recording, Events Detection, Channel: 1, Average Dwell Time: 1.5 [ms], "
     "Average Inter Event Time: 2.25 [ s], Events Rate: 1.23457 [kHz]",
     "Ch: 1, dwell: 1.50ms, inter: 2.25 s, rate: 1.23kHz"},
    {"IVGraph", [] { return ivGraph(true); },
     "14:07:09.123, Not Recording, I/V graph, Channel: 3, Conductance: 2.5 [nS], Current Offset: -12 [pA], "
     "Reverse Potential: 12.3 [mV]",
     "Ch: 3, G: 2.50nS, Ioff: -12.00pA, Vrev: 12.30mV"},
    {"IVGraphInvalidReversePotential", [] { return ivGraph(false); },
     "14:07:09.123, Not Recording, I/V graph, Channel: 3, Conductance: 2.5 [nS], Current Offset: -12 [pA], "
     "Reverse Potential: - [mV]",
     "Ch: 3, G: 2.50nS, Ioff: -12.00pA, Vrev: -mV"},
};

class LabbookEventTextTest : public ::testing::TestWithParam<TextCase_t> {};

// Each form is asked twice, in both orders: the prefixes change once only, so
// repeated requests give the same line.
TEST_P(LabbookEventTextTest, PrintsBothFormsStably) {
    const TextCase_t &c = GetParam();
    for (const bool textFirst : {true, false}) {
        // A new event for each order, since the first text requested changes the stored
        // measurements. Reusing one would leave the second order testing values that were already
        // rescaled.
        std::unique_ptr<LabbookEvent> event(c.make());
        // The second round would show a value scaled twice, or a prefix that moved again.
        for (int round = 0; round < 2; round++) {
            if (textFirst) {
                EXPECT_EQ(event->toText().toStdString(), c.text);
                EXPECT_EQ(event->toShortText().toStdString(), c.shortText);
            } else {
                EXPECT_EQ(event->toShortText().toStdString(), c.shortText);
                EXPECT_EQ(event->toText().toStdString(), c.text);
            }
        }
    }
}

// Names each instance after its table entry, so a failure points to the case rather than to an
// index.
INSTANTIATE_TEST_SUITE_P(Events, LabbookEventTextTest, ::testing::ValuesIn(textCases),
                         [](const ::testing::TestParamInfo<TextCase_t> &info) { return info.param.name; });

// The labbook line and the recording's tag of every kind of loss, with the
// reader named when one fell behind.
TEST(DataLossTextTest, NamesTheCountAndWhatGaveTheLossAway) {
    // The text gives count and cause, the tag only the count. The unknownRows marker must appear
    // as the word "unknown" in both, never as a number.
    const struct {
        DataLoss_t::Cause_t cause;
        int64_t rows;
        const char *reader;
        const char *text;
        const char *tag;
    } cases[] = {
        {DataLoss_t::DeviceLostData, DataLoss_t::unknownRows, "",
         "Lost data: unknown rows (the device stream lost bytes)", "Lost unknown rows"},
        {DataLoss_t::DeviceBufferOverflow, DataLoss_t::unknownRows, "",
         "Lost data: unknown rows (the device buffer overflowed)", "Lost unknown rows"},
        {DataLoss_t::StreamGap, 1200, "", "Lost data: 1200 rows (fewer rows arrived than the sampling rate predicts)",
         "Lost 1200 rows"},
        {DataLoss_t::ReaderLapped, 81488, "", "Lost data: 81488 rows (the recording fell a full ring behind)",
         "Lost 81488 rows"},
        {DataLoss_t::ReaderLapped, 5000, "the live view",
         "Lost data: 5000 rows (the live view fell a full ring behind)", "Lost 5000 rows"},
        {DataLoss_t::ReaderLapped, 7, "an analysis", "Lost data: 7 rows (an analysis fell a full ring behind)",
         "Lost 7 rows"},
    };
    for (const auto &c : cases) {
        // Adds the expected line to any failure message, which tells the loop's cases apart.
        SCOPED_TRACE(c.text);
        DataLoss_t loss;
        loss.cause = c.cause;
        loss.rows = c.rows;
        loss.reader = QString::fromUtf8(c.reader);
        EXPECT_EQ(dataLossText(loss).toStdString(), c.text);
        EXPECT_EQ(dataLossTag(loss).toStdString(), c.tag);
    }
}

TEST(LabbookEventTest, NormalisesMeasurementsOnceAndFollowsTheSeparator) {
    LabbookEventNoiseReport event(3);
    event.meanCurrent = {0.0000123, 5, "A"};
    event.currentRms = {1500, 1, "A"};
    EXPECT_FALSE(event.unitsNormalized);
    // Called directly here to inspect the stored fields: 0.0000123 A moves from index 5 to 3 as
    // 12.3, and 1500 pA moves from index 1 to 2 as 1.5.
    event.normalizeUnits();
    EXPECT_TRUE(event.unitsNormalized);
    EXPECT_EQ(event.meanCurrent.prefix, 3);
    EXPECT_DOUBLE_EQ(event.meanCurrent.value, 12.3);
    EXPECT_EQ(event.currentRms.prefix, 2);
    EXPECT_DOUBLE_EQ(event.currentRms.value, 1.5);

    // A value changed afterwards is printed as it stands: normalisation ran.
    event.currentRms = {1500, 1, "A"};
    // The separator is read when the text is built, so it can change after normalisation. The rms
    // current stays 1500.00pA instead of 1.50nA because the flag is already set.
    event.separator = QStringLiteral("; ");
    EXPECT_EQ(event.toShortText(), QStringLiteral("Ch: 0; avg I: 12.30uA; rms I: 1500.00pA"));
}

} // namespace
