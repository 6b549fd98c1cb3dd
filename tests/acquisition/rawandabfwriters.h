#ifndef VX4_TESTS_ACQUISITION_RAWANDABFWRITERS_H
#define VX4_TESTS_ACQUISITION_RAWANDABFWRITERS_H

// A raw and an ABF writer on one ring of the simulated board, as the user
// leaves them to record both at once: no length, chunks or sweeps, the
// recordings named "dat" and "abf" in one folder, the device library's rate
// and ranges pushed to each, current channels 0 and 1 alone active.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/recordsettingsdialog.h"
#include "acquisition/samplering.h"
#include "devicelib/vx4commlib.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simulatedrecordingsupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace vx4test {

class RawAndAbfWriters {
public:
    // The record settings both recordings share, in `folder`.
    RawAndAbfWriters(SettingsSandbox &settings, const QString &folder) : settings_(settings) {
        settings.set(RecordSettingsDialog::recordPathKey, folder + QLatin1Char('/'));
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0);
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
    }

    // Each writer takes its file names from the settings when it starts.
    void nameRecording(const char *name, int format) {
        settings_.set(RecordSettingsDialog::recordNameKey, name);
        settings_.set(RecordSettingsDialog::recordFormatKey, format);
    }

    // Makes both writers on `ring` at `rate`, each with the recording
    // properties made once its recording is named; `channels` is the number
    // of current and general-purpose channels. Call through
    // ASSERT_NO_FATAL_FAILURE.
    void make(SampleRing &ring, const vx4cl::Measurement_t &rate, uint32_t channels) {
        nameRecording("dat", 0);
        datDialog.emplace();
        dat.emplace(ring);
        ASSERT_NO_FATAL_FAILURE(pushLibrarySettings(*dat, *datDialog, rate));
        nameRecording("abf", 1);
        abfDialog.emplace();
        abf.emplace(ring);
        ASSERT_NO_FATAL_FAILURE(pushLibrarySettings(*abf, *abfDialog, rate));
        for (int pos = 2; pos < int(channels); pos++) {
            dat->setChannelActive(pos, false);
            abf->setChannelActive(pos, false);
        }
        for (uint16_t k = 0; k < 2; k++) {
            vx4cl::RangedMeasurement_t range;
            ASSERT_EQ(vx4CommLib::getCurrentRange(range, k), vx4cl::Success);
            steps[k] = range.step;
        }
    }

    std::optional<RecordSettingsDialog> datDialog;
    std::optional<ObservedWriter<DatDataWriterConsumer>> dat;
    std::optional<RecordSettingsDialog> abfDialog;
    std::optional<ObservedWriter<AbfDataWriterConsumer>> abf;
    // The range steps of current channels 0 and 1, the numbered channels.
    double steps[2] = {1.0, 1.0};

private:
    SettingsSandbox &settings_;
};

} // namespace vx4test

#endif
