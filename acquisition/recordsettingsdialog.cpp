/*
 * Turns the controls of a settings dialog into the plan a recording starts from: its format, its
 * data size and its file names. A change of a control, channel or sampling rate rebuilds dataSize
 * from the controls, after which estimateSize corrects its chunks and sweeps and words the size
 * label. The format's row size and file count have to be settled first, since both the estimate
 * and the sweep setting depend on them. Naming state is shared with recording threads under
 * namingMutex, while the controls belong to the GUI thread. OK saves the controls to QSettings,
 * and Cancel loads them back from there.
 */
#include "acquisition/recordsettingsdialog.h"

#include "devicelib/vx4commlib.h"
#include "widgets/steppedspinbox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Serves both the name field's validator and isValidRecordName, so typed and stored names follow
// one rule. Dots and slashes do not match; an empty name does.
const QString recordNamePattern = QStringLiteral("^[a-zA-Z0-9_ ]*$");
const QString defaultRecordName = QStringLiteral("file");
// "MB" in the estimate and in the size limit means 1048576 bytes.
constexpr double bytesPerMb = 1048576.0;
constexpr double fileSizeLimitMb = 1900.0;
constexpr double maxDurationS = 1000000.0;

// One decimal, as every number of the size estimate is shown.
QString mb(double value) {
    return QString::number(value, 'f', 1);
}

// Qt shows the special text in place of the number at the box's minimum, so 0.0 reads as
// "Unlimited" or "Gap-free".
QDoubleSpinBox *durationBox(QWidget *parent, int decimals, const QString &specialText, const QString &name) {
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0.0, maxDurationS);
    box->setSingleStep(0.1);
    box->setDecimals(decimals);
    box->setValue(0.0);
    box->setSpecialValueText(specialText);
    return box;
}

} // namespace

RecordSettingsDialog::RecordSettingsDialog() : RecordSettingsDialog(&QDateTime::currentDateTime) {}

// The window flags leave a title bar without a close button, so the user leaves through OK, Cancel
// or Escape. The clock is called only when a first file is named with the date option on.
RecordSettingsDialog::RecordSettingsDialog(Clock_t clock) : QDialog(nullptr), clock(std::move(clock)) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Recording properties"));

    // Without an answer (no device) the size model counts one voltage and
    // one current channel; the dialog only exists while a device is connected.
    uint32_t v = 0, c = 0, g = 0;
    if (vx4CommLib::getChannelsNumber(v, c, g) == vx4CommLib::Success && v + c + g > 0) {
        voltageChannels = v;
        currentChannels = c;
        gpChannels = g;
    }
    // One flag per current and general-purpose channel, all on until setChannelActive changes
    // them. Voltage channels have no flag: the size model counts them by format instead.
    channelActive.assign(std::size_t(currentChannels) + gpChannels, true);

    // The connects below need the widgets this creates.
    buildLayout();

    connect(browseButton, &QPushButton::clicked, this, &RecordSettingsDialog::onRecordPathBrowseBtnClicked);
    connect(datButton, &QRadioButton::clicked, this, &RecordSettingsDialog::onDataFormatSelected);
    connect(abfButton, &QRadioButton::clicked, this, &RecordSettingsDialog::onDataFormatSelected);
    // The cast gives the list a single element type; chunkSpin is a SteppedSpinBox.
    for (QDoubleSpinBox *box : {durationSpin, static_cast<QDoubleSpinBox *>(chunkSpin), sweepSpin}) {
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &RecordSettingsDialog::onDurationSelected);
    }
    connect(limitSizeCheck, &QCheckBox::clicked, this, &RecordSettingsDialog::onDurationSelected);
    connect(okButton, &QPushButton::clicked, this, &RecordSettingsDialog::onAccept);
    connect(cancelButton, &QPushButton::clicked, this, &RecordSettingsDialog::onReject);

    // Loading sets the boxes one by one, and each change may already run onDurationSelected on
    // half-loaded controls. It does not run the format handler, since setChecked emits no clicked
    // signal. The two calls after it therefore settle the format first and then the sizes.
    onLoadSettings();
    applyDataFormat();
    onDurationSelected();
}

RecordSettingsDialog::~RecordSettingsDialog() = default;

void RecordSettingsDialog::buildLayout() {
    auto *layout = new QVBoxLayout(this);

    auto *names = new QGridLayout();
    pathEdit = new QLineEdit(this);
    pathEdit->setObjectName(QStringLiteral("recordPathEdit"));
    // The path changes only through Browse or the stored settings.
    pathEdit->setReadOnly(true);
    browseButton = new QPushButton(QStringLiteral("Browse..."), this);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("recordNameEdit"));
    // The validator restricts typing only; setText bypasses it, which is why onLoadSettings checks
    // the stored name itself.
    nameEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(recordNamePattern), nameEdit));
    names->addWidget(new QLabel(QStringLiteral("Recording path:"), this), 0, 0);
    names->addWidget(pathEdit, 0, 1);
    names->addWidget(browseButton, 0, 2);
    names->addWidget(new QLabel(QStringLiteral("File Name:"), this), 1, 0);
    names->addWidget(nameEdit, 1, 1, 1, 2);
    auto *options = new QHBoxLayout();
    addDateCheck = new QCheckBox(QStringLiteral("Append date to file name"), this);
    addDateCheck->setObjectName(QStringLiteral("addDateCheck"));
    options->addWidget(addDateCheck);
    // Without a digital trigger the box is not made, so code using triggerCheck has to test it for
    // null.
    if (vx4CommLib::hasDigitalTrigger() == vx4CommLib::Success) {
        triggerCheck = new QCheckBox(QStringLiteral("Wait for digital trigger"), this);
        triggerCheck->setObjectName(QStringLiteral("triggerCheck"));
        options->addWidget(triggerCheck);
    }
    names->addLayout(options, 2, 0, 1, 3);
    layout->addLayout(names);

    auto *formatGroup = new QGroupBox(QStringLiteral("Data format"), this);
    auto *formatRow = new QHBoxLayout(formatGroup);
    datButton = new QRadioButton(QStringLiteral(".dat"), formatGroup);
    datButton->setObjectName(QStringLiteral("datButton"));
    abfButton = new QRadioButton(QStringLiteral(".abf"), formatGroup);
    abfButton->setObjectName(QStringLiteral("abfButton"));
    auto *formatButtons = new QButtonGroup(formatGroup);
    formatButtons->setExclusive(true);
    formatButtons->addButton(datButton);
    formatButtons->addButton(abfButton);
    datButton->setChecked(true);
    formatRow->addWidget(datButton);
    formatRow->addWidget(abfButton);
    layout->addWidget(formatGroup);

    auto *sizeGroup = new QGroupBox(QStringLiteral("Data size"), this);
    auto *sizeGrid = new QGridLayout(sizeGroup);
    durationSpin = durationBox(sizeGroup, 1, QStringLiteral("Unlimited"), QStringLiteral("recordDurationSpin"));
    limitSizeCheck = new QCheckBox(QStringLiteral("Limit max file size"), sizeGroup);
    limitSizeCheck->setObjectName(QStringLiteral("limitFileSizeCheck"));
    chunkSpin = new SteppedSpinBox(sizeGroup);
    chunkSpin->setObjectName(QStringLiteral("chunkDurationSpin"));
    chunkSpin->setMeasurementRange(vx4cl::RangedMeasurement_t(0.0, maxDurationS, 10.0, vx4cl::noPrefixIndex, "s"), 1);
    chunkSpin->setValue(0.0);
    chunkSpin->setSpecialValueText(QStringLiteral("Disabled"));
    sweepSpin = durationBox(sizeGroup, 3, QStringLiteral("Gap-free"), QStringLiteral("sweepDurationSpin"));
    sizeLabel = new QLabel(QStringLiteral("Recording size on disk: 0 MB (0 MB per chunk)"), sizeGroup);
    sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    // Plain text keeps the "<" of "< 0.1 MB" from being taken for markup.
    sizeLabel->setTextFormat(Qt::PlainText);
    const struct {
        const char *label;
        QDoubleSpinBox *box;
    } rows[] = {{"Record for", durationSpin}, {"Split file in chunks", chunkSpin}, {"Sweep duration", sweepSpin}};
    int row = 0;
    for (const auto &r : rows) {
        sizeGrid->addWidget(new QLabel(QString::fromLatin1(r.label), sizeGroup), row, 0);
        sizeGrid->addWidget(r.box, row, 1);
        sizeGrid->addWidget(new QLabel(QStringLiteral("s"), sizeGroup), row, 2);
        // The size limit's check box takes a grid row of its own below "Record for": duration in
        // row 0, check box in row 1, chunks in row 2, sweeps in row 3, and the size label in row
        // 4.
        if (row == 0) {
            sizeGrid->addWidget(limitSizeCheck, ++row, 0, 1, 3);
        }
        ++row;
    }
    sizeGrid->addWidget(sizeLabel, row, 0, 1, 3);
    layout->addWidget(sizeGroup);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
}

// Ends in "/" because names are appended to the record path without a separator.
QString RecordSettingsDialog::defaultRecordPath() {
    return QDir::homePath() + QStringLiteral("/Vexa4/Recordings/");
}

bool RecordSettingsDialog::isValidRecordName(const QString &name) {
    static const QRegularExpression pattern(recordNamePattern);
    return pattern.match(name).hasMatch();
}

QString RecordSettingsDialog::getRecordPath() const {
    return pathEdit->text();
}

QString RecordSettingsDialog::getRecordName() const {
    return nameEdit->text();
}

int RecordSettingsDialog::getRecordFormat() const {
    return abfButton->isChecked() ? 1 : 0;
}

bool RecordSettingsDialog::isRecordTriggered() const {
    return triggerCheck == nullptr || triggerCheck->isChecked();
}

// Returns the sizes as estimateSize left them, which can differ from the controls: a chunk may
// have been cut to the file size limit, or a sweep that does not fit dropped.
RecordDataSize_t RecordSettingsDialog::getDataSize() const {
    return dataSize;
}

QString RecordSettingsDialog::getFileName() const {
    std::lock_guard<std::mutex> lock(namingMutex);
    return latest.fileName;
}

QString RecordSettingsDialog::getRecordFolder() const {
    std::lock_guard<std::mutex> lock(namingMutex);
    return latest.folder;
}

// Names files from the dialog's own state, ownNaming, for callers that keep none. The state is
// copied out and back under separate locks because nameWith takes namingMutex itself, and a
// std::mutex must not be locked twice by one thread.
void RecordSettingsDialog::makeFileNames(bool nextChunk, QString &filePath, QString &displayName, QString channelPart,
                                         QString extension) {
    RecordNaming_t naming;
    {
        std::lock_guard<std::mutex> lock(namingMutex);
        naming = ownNaming;
    }
    nameWith(naming, nextChunk, filePath, displayName, channelPart, extension, false);
    std::lock_guard<std::mutex> lock(namingMutex);
    ownNaming = naming;
}

// Works on the caller's naming state, so overlapping recordings count their chunks apart. A first
// file reads the controls and needs the GUI thread; a further chunk touches neither the controls
// nor the mutex.
void RecordSettingsDialog::nameFiles(RecordNaming_t &naming, bool nextChunk, QString &filePath, QString &displayName,
                                     QString channelPart, QString extension) {
    nameWith(naming, nextChunk, filePath, displayName, channelPart, extension, true);
}

// With `fresh`, the folder is only planned: the disk is not looked at, and the recording's thread
// makes the folder and numbers it if the name is taken. Without it, a free folder name is looked
// for here. Either way the result becomes `latest`, which getFileName and getRecordFolder report.
void RecordSettingsDialog::nameWith(RecordNaming_t &naming, bool nextChunk, QString &filePath, QString &displayName,
                                    const QString &channelPart, const QString &extension, bool fresh) {
    // The controls are GUI-thread only: a further chunk is named from `naming`.
    if (nextChunk) {
        nameNextChunk(naming, channelPart, extension, filePath, displayName);
        return;
    }
    const QString recordPath = getRecordPath();
    const QString name = getRecordName();
    QString dateSuffix;
    if (addDateCheck->isChecked()) {
        dateSuffix = clock().toString(QStringLiteral("_yyMMddhhmmss"));
    }

    QString tail;
    QString stem;
    {
        // The lock covers lastSerial and `latest`, so a recording's thread in folderMade sees the
        // serial and the names change together.
        std::lock_guard<std::mutex> lock(namingMutex);
        naming.fileName = name + dateSuffix;
        naming.newFolder = fresh;
        naming.recordPath.clear();
        if (fresh) {
            naming.recordPath = recordPath;
            numberFolder(naming, 0);
            // Counted up before use, so that serial 0 can stand for a naming made without `fresh`,
            // which folderMade ignores.
            naming.serial = ++lastSerial;
        } else {
            const QString base = recordPath + naming.fileName;
            QString suffix;
            // Tries the plain name first, then numbers it: with "file" and "file_1" present, the
            // folder becomes "file_2". A plain file of that name counts as taken too.
            for (int n = 1; QFileInfo::exists(base + suffix); ++n) {
                suffix = QStringLiteral("_%1").arg(n);
            }
            naming.folder = base + suffix + QLatin1Char('/');
            naming.relativeFolder = naming.fileName + suffix + QLatin1Char('/');
        }
        tail = channelPart + QStringLiteral("_000");
        stem = naming.folder + naming.fileName + tail;
        // The first file carries "_000", so the counter already stands at the number of the chunk
        // after it, "_001".
        naming.chunkCounter = 1;
        while (!fresh && QFileInfo::exists(stem + extension)) {
            tail = channelPart + QLatin1Char('_') + chunkNumber(naming.chunkCounter++);
            stem = naming.folder + naming.fileName + tail;
        }
        latest = naming;
    }
    nameRecordFile(naming, tail, extension, filePath, displayName);
}

// Takes over the final folder only if no recording has been named since. If recording 3's thread
// reports after recording 4 was named, its serial 3 no longer matches and the getters keep naming
// recording 4.
void RecordSettingsDialog::folderMade(const RecordNaming_t &naming) {
    std::lock_guard<std::mutex> lock(namingMutex);
    if (naming.serial != 0 && naming.serial == latest.serial) {
        latest = naming;
    }
}

// The rate is brought to plain samples a second, so 20 kHz becomes 20000. The boxes keep their
// seconds while the sample counts follow the new rate: 10 s is then 200000 samples.
void RecordSettingsDialog::onSamplingRateChanged(vx4cl::Measurement_t /*baseSamplingRate*/, vx4cl::Measurement_t rate) {
    rate.convertValue(vx4cl::noPrefixIndex);
    samplingRate = rate.value;
    onDurationSelected();
}

void RecordSettingsDialog::onRecordPathBrowseBtnClicked() {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select directory"), pathEdit->text(),
                                                             QFileDialog::ShowDirsOnly);
    // An empty result means the user cancelled, and the old path stays. The added "/" is what the
    // naming code relies on; the new path is stored only with OK.
    if (!folder.isEmpty()) {
        pathEdit->setText(folder + QLatin1Char('/'));
    }
}

void RecordSettingsDialog::onDataFormatSelected(bool clicked) {
    if (!clicked) {
        return;
    }
    applyDataFormat();
    onDurationSelected();
}

// `pos` counts through the current and then the general-purpose channels; a position outside them
// is ignored. The channel count changes the row size of .dat files or the number of .abf files, so
// the estimate is made anew.
void RecordSettingsDialog::setChannelActive(int pos, bool active) {
    if (pos < 0 || pos >= static_cast<int>(channelActive.size())) {
        return;
    }
    channelActive[static_cast<std::size_t>(pos)] = active;
    applyDataFormat();
    onDurationSelected();
}

// Sets the size model: bytes per value, values per row of one file, and number of files. With one
// voltage channel and four recorded channels, .dat gives one file of 5 × 4 = 20 bytes a row, and
// .abf four files of 2 × 2 = 4 bytes a row each.
void RecordSettingsDialog::applyDataFormat() {
    const double recorded = static_cast<double>(std::count(channelActive.begin(), channelActive.end(), true));
    if (datButton->isChecked()) {
        // One file of 32-bit floats: the recorded channels and every voltage
        // channel.
        formatIdx = 0;
        bytesPerValue = 4.0;
        valuesPerRow = double(voltageChannels) + recorded;
        fileCount = 1.0;
    } else if (abfButton->isChecked()) {
        // One file of 16-bit codes per recorded channel: the channel and the
        // voltage.
        formatIdx = 1;
        bytesPerValue = 2.0;
        valuesPerRow = 2.0;
        fileCount = recorded;
    }
    // onDurationSelected reads this enabled state to decide on sweeps, so it has to run after this
    // method.
    sweepSpin->setEnabled(formatIdx == 1);
}

// Rebuilds every field from the controls before estimating, because estimateSize overwrites some
// of them. Corrections made for an earlier setting thus do not linger when the user changes a
// value back.
void RecordSettingsDialog::onDurationSelected() {
    dataSize.unlimited = durationSpin->value() == 0.0;
    dataSize.limitFileSize = limitSizeCheck->isChecked();
    dataSize.chunked = chunkSpin->value() > 0.0;
    dataSize.episodic = sweepSpin->isEnabled() && sweepSpin->value() > 0.0;
    dataSize.recordSamples = durationSpin->value() * samplingRate;
    dataSize.chunkSamples = chunkSpin->value() * samplingRate;
    dataSize.sweepSamples = sweepSpin->value() * samplingRate;
    // Without the limit the largest double stands in, so the comparisons in estimateSize need no
    // separate case for it.
    dataSize.maxFileSizeMb = dataSize.limitFileSize ? fileSizeLimitMb : std::numeric_limits<double>::max();
    sizeLabel->setText(estimateSize());
}

// Does more than word the label: it also corrects the chunk and sweep fields of dataSize, so it
// must follow a fresh rebuild of them. Sizes compared with the limit are those of one file; the
// shown total covers all files. For example, 100 s at 20000 rows a second and 20 bytes a row is
// 40000000 bytes, shown as 38.1 MB.
QString RecordSettingsDialog::estimateSize() {
    RecordDataSize_t &d = dataSize;
    const double rowBytes = valuesPerRow * bytesPerValue;
    const double fileMb = rowBytes * d.recordSamples / bytesPerMb;
    const double totalMb = fileMb * fileCount;
    const double rateMb = rowBytes * fileCount * samplingRate / bytesPerMb;
    double chunkMb = rowBytes * d.chunkSamples / bytesPerMb;
    const double sweepMb = rowBytes * d.sweepSamples / bytesPerMb;
    const double limit = d.maxFileSizeMb;
    const bool withDuration = !d.unlimited;
    // Cuts chunks at the size limit by turning it back into rows: 1900 MB at 20 bytes a row is
    // 99614720 rows. chunkMb follows, since the sweep check below compares with it.
    auto setUpChunkAtLimit = [&] {
        d.chunked = true;
        d.chunkSamples = limit * bytesPerMb / rowBytes;
        chunkMb = limit;
    };

    QString text;
    if (withDuration) {
        text = totalMb < 0.1 ? QStringLiteral("Recording size on disk < 0.1 MB")
                             : QStringLiteral("Recording size on disk = %1 MB").arg(mb(totalMb));
    } else {
        text = rateMb < 0.1 ? QStringLiteral("Recording size on disk < 0.1 MB/s")
                            : QStringLiteral("Recording size on disk = %1 MB/s").arg(mb(rateMb));
    }

    const bool chunksAsked = d.chunked;
    bool chunksDropped = false;
    if (chunksAsked) {
        // The asked chunk is cut to the limit before it is compared with the whole recording. With
        // a limit of 1900 MB, a 5000 MB recording in 6000 MB chunks is thus still split; compared
        // the other way round it would count as fitting one chunk.
        if (chunkMb > limit) {
            setUpChunkAtLimit();
        }
        // One chunk would hold the whole recording, equal sizes included, so it is not split.
        if (withDuration && fileMb <= chunkMb) {
            d.chunked = false;
            d.chunkSamples = -1.0;
            chunksDropped = true;
            text += QStringLiteral(" (chunks disabled,");
        } else {
            text += chunkMb < 0.1 ? QStringLiteral(" (< 0.1 MB per chunk,")
                                  : QStringLiteral(" (%1 MB per chunk,").arg(mb(chunkMb));
        }
    } else if ((withDuration && fileMb > limit) || (!withDuration && d.limitFileSize)) {
        // No chunks were asked for, but the limit requires them: the recording outgrows one file,
        // or it has no set end and could.
        setUpChunkAtLimit();
        text += QStringLiteral(" (%1 MB per chunk,").arg(mb(limit));
    } else {
        text += QStringLiteral(" (chunks disabled,");
        if (!withDuration) {
            d.chunkSamples = -1.0;
        }
    }

    // Sweeps stay only if one is strictly shorter than the chunk, or the unsplit recording, that
    // holds it. An unlimited recording without chunks has nothing to compare with and keeps them.
    if (d.episodic) {
        bool keep = true;
        if (d.chunked) {
            keep = sweepMb < chunkMb;
        } else if (chunksDropped) {
            keep = false;
        } else if (withDuration) {
            keep = sweepMb < fileMb;
        }
        if (!keep) {
            d.episodic = false;
            d.sweepSamples = -1.0;
        }
    }
    // Closes the parenthesis the chunk part opened, as in "Recording size on disk = 38.1 MB
    // (chunks disabled, gap-free)".
    if (!d.episodic) {
        text += QStringLiteral(" gap-free)");
    } else {
        text += sweepMb < 0.1 ? QStringLiteral(" < 0.1 MB per sweep)")
                              : QStringLiteral(" %1 MB per sweep)").arg(mb(sweepMb));
    }
    return text;
}

// Sets only the controls. Callers must run applyDataFormat and then onDurationSelected afterwards,
// since checking a button from code does not trigger the handlers.
void RecordSettingsDialog::onLoadSettings() {
    QSettings settings;
    pathEdit->setText(settings.value(QLatin1String(recordPathKey), defaultRecordPath()).toString());
    // A stored name is checked like typed input: the name becomes part of
    // folder and file names.
    const QString name = settings.value(QLatin1String(recordNameKey), defaultRecordName).toString();
    nameEdit->setText(isValidRecordName(name) ? name : defaultRecordName);
    addDateCheck->setChecked(settings.value(QLatin1String(addDateKey), false).toBool());
    if (triggerCheck != nullptr) {
        triggerCheck->setChecked(settings.value(QLatin1String(recordTriggeredKey), false).toBool());
    }
    // Any stored value other than 1 selects .dat.
    const bool abf = settings.value(QLatin1String(recordFormatKey), 0).toInt() == 1;
    (abf ? abfButton : datButton)->setChecked(true);
    durationSpin->setValue(settings.value(QLatin1String(recordDurationKey), 0.0).toDouble());
    limitSizeCheck->setChecked(settings.value(QLatin1String(bigFileClipKey), false).toBool());
    chunkSpin->setValue(settings.value(QLatin1String(chunkDurationKey), 0.0).toDouble());
    chunkSpin->stepBy(0); // onto the grid of whole steps
    sweepSpin->setValue(settings.value(QLatin1String(episodicDurationKey), 0.0).toDouble());
}

// Stores the controls as the user set them, in seconds, not the sample counts estimateSize may
// have corrected. A chunk cut to the limit therefore does not replace the asked length.
void RecordSettingsDialog::onSaveSettings() {
    QSettings settings;
    settings.setValue(QLatin1String(recordPathKey), pathEdit->text());
    settings.setValue(QLatin1String(recordNameKey), nameEdit->text());
    settings.setValue(QLatin1String(addDateKey), addDateCheck->isChecked());
    if (triggerCheck != nullptr) {
        settings.setValue(QLatin1String(recordTriggeredKey), triggerCheck->isChecked());
    }
    settings.setValue(QLatin1String(recordFormatKey), getRecordFormat());
    settings.setValue(QLatin1String(recordDurationKey), durationSpin->value());
    settings.setValue(QLatin1String(bigFileClipKey), limitSizeCheck->isChecked());
    settings.setValue(QLatin1String(chunkDurationKey), chunkSpin->value());
    settings.setValue(QLatin1String(episodicDurationKey), sweepSpin->value());
}

// Saving comes before the signal, so a directly connected slot finds the new values in the
// settings as well as in the dialog.
void RecordSettingsDialog::onAccept() {
    onSaveSettings();
    emit newRecordPath();
    accept();
}

// Goes back to the last saved settings and recomputes what derives from them, so abandoned edits
// do not reach the next recording. The qualified QDialog::reject matters: the override below calls
// this method, and a plain reject() would recurse without end.
void RecordSettingsDialog::onReject() {
    onLoadSettings();
    applyDataFormat();
    onDurationSelected();
    QDialog::reject();
}

// QDialog calls this on Escape, which thereby restores the settings just as Cancel does.
void RecordSettingsDialog::reject() {
    onReject();
}
