// The fast-pulses waveform file's text: both layouts byte for byte, and the
// whole-file check that refuses a file before anything is taken from it.
#include "controls/fastpulseswaveformfile.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace {

// Sets the period and count of the first pulse even when `trains` is false, so the layout without
// trains has to leave them out of its text. The second pulse stays as default-constructed and
// gives the rows "2,0,0,0" and "2,0,0,0,0,1": its count starts at 1, not 0.
FastPulsesWaveformFile_t sampleWaveforms(bool trains) {
    FastPulsesWaveformFile_t file;
    file.header = {11, 2, 129};
    file.pulseTrains = trains;
    // Only the first and third numbers of a segment reach the text: {-60, 0, 100, 0, 1} becomes
    // "1,-60,100".
    file.segments = {{-60, 0, 100, 0, 1}, {0.5, 0, 20000, 0, 1}};
    FastPulsesWaveformRow_t pulse;
    pulse.voltage = 40;
    pulse.waitTime = 10;
    pulse.duration = 500;
    pulse.period = 1000;
    pulse.pulsesNumber = 5;
    file.pulses = {pulse, FastPulsesWaveformRow_t{}};
    return file;
}

const char *const withoutTrains = "Compatibility:\n"
                                  "version: 11\n"
                                  "subversion: 2\n"
                                  "firmware: 129\n"
                                  "\n"
                                  "Waveform 1\n"
                                  "Segment #,Voltage [mV],Duration [ms]\n"
                                  "1,-60,100\n"
                                  "2,0.5,20000\n"
                                  "Waveform 2\n"
                                  "Pulse #,Voltage [mV],Wait time [ms],Duration [us]\n"
                                  "1,40,10,500\n"
                                  "2,0,0,0\n";

const char *const withTrains = "Compatibility:\n"
                               "version: 11\n"
                               "subversion: 2\n"
                               "firmware: 129\n"
                               "\n"
                               "Waveform 1\n"
                               "Segment #,Voltage [mV],Duration [ms]\n"
                               "1,-60,100\n"
                               "2,0.5,20000\n"
                               "Waveform 2\n"
                               "Pulse #,Voltage [mV],Wait time [ms],Duration [us],Period [us],Pulses\n"
                               "1,40,10,500,1000,5\n"
                               "2,0,0,0,0,1\n";

// Compares text with text, since the second formatting shows each field the layout carries. In the
// layout without trains the period 1000 and the count 5 never reach the file, so they can't come
// back and the structs themselves may differ.
TEST(FastPulsesWaveformFile, BothLayoutsAreWrittenAsGoldenTextAndReadBack) {
    for (bool trains : {false, true}) {
        const FastPulsesWaveformFile_t file = sampleWaveforms(trains);
        const QByteArray text = formatWaveformFile(file);
        EXPECT_EQ(text, QByteArray(trains ? withTrains : withoutTrains)) << trains;
        FastPulsesWaveformFile_t read;
        ASSERT_TRUE(parseWaveformFile(text, 2, 2, trains, read)) << trains;
        EXPECT_EQ(formatWaveformFile(read), text) << trains;
    }
}

// The first pulse row is renumbered 3 and still lands in pulses[0]: rows are taken by position.
// The count 7.9 becomes 7, cut and not rounded.
TEST(FastPulsesWaveformFile, ThePulseCountIsTruncatedAndTitlesAreNotRead) {
    QByteArray text(withTrains);
    text.replace("1,40,10,500,1000,5", "3,40,10,500,1000,7.9");
    text.replace("Waveform 2\n", "anything\n");
    FastPulsesWaveformFile_t read;
    ASSERT_TRUE(parseWaveformFile(text, 2, 2, true, read));
    EXPECT_EQ(read.pulses[0].pulsesNumber, 7);
    EXPECT_EQ(read.pulses[0].period, 1000);
}

// Each case spoils one golden text in a single place, so a refusal can only come from that change.
TEST(FastPulsesWaveformFile, AMalformedFileIsRefusedWhole) {
    struct Case_t {
        const char *name;
        const char *from;
        const char *to;
        bool trains;
    };
    // "1O0" has the letter O in it, so reading the leading 1 alone isn't enough to accept a field.
    const Case_t cases[] = {
        {"version without its blank", "version: 11", "version:11", false},
        {"firmware not a number", "firmware: 129", "firmware: x", false},
        {"segment row of 2 fields", "2,0.5,20000", "2,0.5", false},
        {"segment field not a number", "1,-60,100", "1,-60,1O0", false},
        {"empty field", "1,-60,100", "1,,100", false},
        {"pulse row of 6 fields without trains", "1,40,10,500\n", "1,40,10,500,1000,5\n", false},
        {"pulse row of 4 fields with trains", "1,40,10,500,1000,5", "1,40,10,500", true},
        {"infinite value", "1,40,10,500,1000,5", "1,40,10,inf,1000,5", true},
        {"negative count", "1,40,10,500,1000,5", "1,40,10,500,1000,-2", true},
        {"short file", "2,0,0,0,0,1\n", "", true},
    };
    for (const Case_t &c : cases) {
        QByteArray text(c.trains ? withTrains : withoutTrains);
        // Stops the case if the golden text no longer holds `from`; the replacement would then
        // change nothing.
        ASSERT_TRUE(text.contains(c.from)) << c.name;
        text.replace(c.from, c.to);
        // Starts from the opposite layout, so that a parser that set even the layout flag before
        // refusing would change the formatted text.
        FastPulsesWaveformFile_t read = sampleWaveforms(!c.trains);
        const QByteArray before = formatWaveformFile(read);
        EXPECT_FALSE(parseWaveformFile(text, 2, 2, c.trains, read)) << c.name;
        EXPECT_EQ(formatWaveformFile(read), before) << c.name << ": untouched";
    }
}

} // namespace
