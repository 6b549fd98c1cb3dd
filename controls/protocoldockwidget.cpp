/*
 * Builds the voltage stimulus dock from the protocols and parameters the device library reports,
 * and sends the box values back when a protocol is applied. Parameters live in pools: names,
 * ranges, defaults, boxes and rows share one position, lists[q] holds the positions protocol q
 * uses, and saved[q][k] holds the value for lists[q][k]. Selecting a protocol swaps values between
 * boxes and saved; library checks set checkMessageShown_, which can block applying. Files follow
 * the same pool and list order. fastPulsesMode_ and estimationRunning_ divert selecting, applying
 * and file handling, so test both when changing any of these.
 */
#include "controls/protocoldockwidget.h"

#include "acquisition/recordsettingsdialog.h"
#include "controls/fastpulsescustomprotocolwidget.h"
#include "controls/protocolparameterfile.h"
#include "devicelib/vx4commlib.h"
#include "resources/resources.h"
#include "widgets/errormanager.h"
#include "widgets/protocolimagebutton.h"
#include "widgets/sharedimages.h"
#include "widgets/steppedspinbox.h"
#include "widgets/timerdisplay.h"

#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char *vholdLockKey = "Protocol/Settings/vholdLock";
constexpr const char *savePathKey = "Protocol/Parameters/savePath";
constexpr const char *openLockIcon = ":/imgs/lock open.png";
constexpr const char *closedLockIcon = ":/imgs/lock closed.png";
constexpr const char *recordIcon = ":/imgs/record protocol.png";
constexpr const char *recordingIcon = ":/imgs/recording protocol.png";
// The entry of the fast-pulses custom protocol, after the catalogue's, and the
// index the device knows it by.
constexpr const char *fastPulsesEntry = "Fast pulses";
constexpr uint32_t fastPulsesProtocolIdx = 15;

using Check_t = vx4cl::ErrorCodes_t (*)(uint32_t, vx4cl::Measurement_t, std::string &);
using Set_t = vx4cl::ErrorCodes_t (*)(uint32_t, vx4cl::Measurement_t);
using Query_t = vx4cl::ErrorCodes_t (*)(std::vector<std::string> &, std::vector<vx4cl::RangedMeasurement_t> &,
                                        std::vector<vx4cl::Measurement_t> &);

// The library's calls of each pool, in pool order.
struct PoolCalls_t {
    Query_t query;
    Check_t check;
    Set_t set;
};
// Indexed by the same number as pools_, so the entries must stay in the order of Pool_t. Two
// swapped entries would still compile, as the signatures are alike, and would send for example
// times as slopes.
const PoolCalls_t poolCalls[ProtocolDockWidget::PoolsNum] = {
    {vx4cl::getProtocolVoltages, vx4cl::checkProtocolVoltage, vx4cl::setProtocolVoltage},
    {vx4cl::getProtocolTimes, vx4cl::checkProtocolTime, vx4cl::setProtocolTime},
    {vx4cl::getProtocolSlopes, vx4cl::checkProtocolSlope, vx4cl::setProtocolSlope},
    {vx4cl::getProtocolFrequencies, vx4cl::checkProtocolFrequency, vx4cl::setProtocolFrequency},
    {vx4cl::getProtocolAdimensionals, vx4cl::checkProtocolAdimensional, vx4cl::setProtocolAdimensional},
};

// Where the file dialogs open until a file has been chosen once; after that the folder stored
// under savePathKey is used.
QString defaultSavePath() {
    return QDir::homePath() + "/Vexa4/Protocols/";
}

QPixmap protocolPicture(const std::string &name) {
    // A picture the resources lack gives an empty pixmap.
    return QPixmap(QStringLiteral(":/imgs/protocols/") + QString::fromStdString(name) + ".png");
}

ProtocolDockPrompts_t realPrompts() {
    ProtocolDockPrompts_t p;
    p.warn = [](const QString &text) { QMessageBox::warning(nullptr, "Vexa4", text, QMessageBox::Ok); };
    p.showError = [](int code) { ErrorManager error(code); };
    p.saveFileName = [](QWidget *parent, const QString &caption, const QString &folder) {
        // DontConfirmOverwrite means Qt asks nothing when an existing file is picked: the name
        // goes straight to the write.
        return QFileDialog::getSaveFileName(parent, caption, folder, "*.txt", nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    p.openFileName = [](QWidget *parent, const QString &caption, const QString &folder) {
        return QFileDialog::getOpenFileName(parent, caption, folder, "*.txt", nullptr, QFileDialog::ReadOnly);
    };
    p.exec = [](QDialog *dialog) { return dialog->exec(); };
    return p;
}

ProtocolDockPrompts_t &promptsStore() {
    // Built on first use, so prompts work whatever the order of static initialisation. One store
    // serves every dock.
    static ProtocolDockPrompts_t store = realPrompts();
    return store;
}

} // namespace

// Replaces the whole set at once: a prompt left empty goes back to the real one, even if an
// earlier call had replaced it.
void ProtocolDockWidget::setPrompts(ProtocolDockPrompts_t prompts) {
    // What is not given stays the real box or dialog.
    const ProtocolDockPrompts_t real = realPrompts();
    ProtocolDockPrompts_t &store = promptsStore();
    store.warn = prompts.warn ? prompts.warn : real.warn;
    store.showError = prompts.showError ? prompts.showError : real.showError;
    store.saveFileName = prompts.saveFileName ? prompts.saveFileName : real.saveFileName;
    store.openFileName = prompts.openFileName ? prompts.openFileName : real.openFileName;
    store.exec = prompts.exec ? prompts.exec : real.exec;
}

const ProtocolDockPrompts_t &ProtocolDockWidget::prompts() {
    return promptsStore();
}

// The destructor writes this file and loadLastSessionParameters reads it; both take the path from
// here so that they agree.
QString ProtocolDockWidget::lastSessionPath() {
    return QDir::homePath() + "/Vexa4/Protocols/" + "lastSessionParams" + ".txt";
}

ProtocolDockWidget::ProtocolDockWidget() : QDockWidget(nullptr) {
    vx4::initResources();
    auto *content = new QWidget(this);
    setWidget(content);
    auto *mainLayout = new QVBoxLayout(content);
    mainLayout->setSpacing(1);
    mainLayout->setContentsMargins(1, 1, 1, 1);
    setWindowTitle("Voltage stimulus");
    // The dock filters its own events. A key press that a focused child does not accept is passed
    // up to its parents by Qt and so reaches eventFilter here.
    installEventFilter(this);

    // Created without a parent, so the destructor has to delete it.
    recordSettingsDialog_ = new RecordSettingsDialog([] { return QDateTime::currentDateTime(); });
    buildGrid(content);

    recordPathButton_ = new QPushButton(content);
    // The ignored horizontal size hint keeps a long path from widening the dock.
    recordPathButton_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    recordPathButton_->setStyleSheet("Text-align:left");
    mainLayout->addWidget(recordPathButton_);
    // The label shows the record name twice, as folder and as file: a record named \"a\" reads
    // \"a/a\".
    const auto showRecordPath = [this] {
        const QString name = recordSettingsDialog_->getRecordName();
        setRecordPathLabel(recordSettingsDialog_->getRecordPath(), name + "/" + name);
    };
    showRecordPath();
    connect(recordSettingsDialog_, &RecordSettingsDialog::newRecordPath, this, showRecordPath);
    connect(recordPathButton_, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(recordFolderPath_)); });

    auto *protocolRow = new QHBoxLayout();
    protocolRow->setSpacing(1);
    protocolRow->setContentsMargins(1, 1, 1, 1);
    auto *protocolLabel = new QLabel("Protocol", content);
    protocolLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    protocolCombo_ = new QComboBox(content);
    protocolRow->addWidget(protocolLabel);
    protocolRow->addWidget(protocolCombo_);
    mainLayout->addLayout(protocolRow);

    std::vector<std::vector<uint16_t>> lists[PoolsNum];
    // lists[p][q] receives the positions in pool p that protocol q uses. The loop over the pools
    // then moves each list into its pool.
    vx4cl::getProtocolList(protocolNames_, protocolImages_, lists[Voltages], lists[Times], lists[Slopes],
                           lists[Frequencies], lists[Adimensionals]);
    for (const std::string &name : protocolNames_) {
        protocolCombo_->addItem(QString::fromStdString(name));
    }
    for (int p = 0; p < PoolsNum; ++p) {
        PoolData_t &pool = pools_[p];
        poolCalls[p].query(pool.names, pool.ranges, pool.defaults);
        // A default given with another prefix than its range (1 s for a box
        // in ms) is put into the box as the same quantity, not the same number.
        for (size_t i = 0; i < pool.defaults.size() && i < pool.ranges.size(); ++i) {
            pool.defaults[i].convertValue(pool.ranges[i].prefix);
        }
        // Every list the catalogue lacks is an empty one, and every position
        // must name a parameter of the pool.
        pool.lists = std::move(lists[p]);
        pool.lists.resize(protocolNames_.size());
        for (std::vector<uint16_t> &list : pool.lists) {
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&pool](uint16_t j) {
                                          return j >= pool.names.size() || j >= pool.ranges.size() ||
                                                 j >= pool.defaults.size();
                                      }),
                       list.end());
        }
        // Sized only after the unusable positions are erased, because saved[q][k] must stay
        // parallel to lists[q][k]. If list {0, 9, 2} loses the 9, saved gets two places and its
        // second one belongs to position 2.
        pool.saved.resize(protocolNames_.size());
        for (size_t q = 0; q < protocolNames_.size(); ++q) {
            pool.saved[q].resize(pool.lists[q].size());
        }
    }

    auto *parameters = new QWidget(content);
    parametersWidget_ = parameters;
    mainLayout->addWidget(parameters);
    auto *parametersLayout = new QVBoxLayout(parameters);
    parametersLayout->setSpacing(1);
    parametersLayout->setContentsMargins(1, 1, 1, 1);

    // Must exist before buildRows: setting a box's range and default there can already run a
    // check, and the check writes to this label. It is added to the layout only after the rows, so
    // that it appears below them.
    messageLabel_ = new QLabel(parameters);
    messageLabel_->setTextFormat(Qt::PlainText);
    QFont font = messageLabel_->font();
    font.setPointSize(12);
    messageLabel_->setFont(font);
    messageLabel_->setStyleSheet("QLabel { background-color : rgb(255, 255, 128); color : rgb(255, 0, 0) }");
    messageLabel_->setWordWrap(true);
    messageLabel_->hide();

    // The result codes are only kept here. estimationRequest shows a failure when the user asks
    // for an estimation the device lacks.
    cEstimationCode_ = vx4cl::getCEstimationProtocolIndex(cEstimationIdx_);
    rEstimationCode_ = vx4cl::getREstimationProtocolIndex(rEstimationIdx_);

    pictureButton_ = new ProtocolImageButton(parameters);
    if (!protocolImages_.empty()) {
        pictureButton_->setImage(protocolPicture(protocolImages_[0]));
    }
    parametersLayout->addWidget(pictureButton_, 0, Qt::AlignHCenter | Qt::AlignBottom);
    buildPictureDialog();
    if (!protocolImages_.empty()) {
        pictureLabel_->setPixmap(protocolPicture(protocolImages_[0]));
    }

    // The combo box is connected only after the rows are built. Its first addItem moved the index
    // from -1 to 0, and a slot run at that moment would have found no boxes.
    buildRows(parameters);
    connect(protocolCombo_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ProtocolDockWidget::onProtocolChanged);

    parametersLayout->addWidget(messageLabel_);
    auto *spacer = new QWidget(parameters);
    spacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    parametersLayout->addWidget(spacer);

    // The fast-pulses editor, its "Fast pulses" entry after the catalogue's
    // protocols and its place in the layout, on devices that offer it.
    {
        vx4cl::RangedMeasurement_t voltage;
        vx4cl::RangedMeasurement_t duration;
        uint16_t segments = 0;
        // The call serves as a test of whether the device has fast pulses; the ranges it returns
        // are not used here.
        if (vx4cl::getFastPulsesWaveform1Ranges(voltage, duration, segments) == vx4cl::Success) {
            fastPulsesEditor_ = new FastPulsesCustomProtocolWidget(nullptr);
            fastPulsesEditor_->hide();
            // The waveforms of the last connection, when their file was
            // refused unread.
            if (!fastPulsesEditor_->refusal().isEmpty()) {
                prompts().warn(fastPulsesEditor_->refusal());
            }
            protocolCombo_->addItem(QString::fromLatin1(fastPulsesEntry));
            // The editor is wider and taller than the dock usually is: it
            // scrolls in an area of its own, so that the buttons, the
            // protocol box and the record path above it stay in view.
            fastPulsesArea_ = new QScrollArea(content);
            fastPulsesArea_->setObjectName(QStringLiteral("fastPulsesArea"));
            fastPulsesArea_->setFrameShape(QFrame::NoFrame);
            fastPulsesArea_->setWidgetResizable(true);
            // The scroll area takes ownership of the editor, which was created without a parent.
            fastPulsesArea_->setWidget(fastPulsesEditor_);
            fastPulsesArea_->hide();
            mainLayout->addWidget(fastPulsesArea_, 1);
        }
    }

    // The combo box is already at index 0, and setting the same index again emits nothing. Going
    // to 1 and back makes onProtocolChanged run for protocol 0, which hides the rows it does not
    // use and loads its values.
    if (protocolCombo_->count() > 1) {
        protocolCombo_->setCurrentIndex(1);
    }
    protocolCombo_->setCurrentIndex(0);
    // Sends the first protocol with its starting values, so that the device and the dock agree
    // from the start.
    onApplyProtocol(true);
}

ProtocolDockWidget::~ProtocolDockWidget() {
    // Makes writeProtocolFile take its catalogue branch: the last-session file then holds the
    // catalogue protocol and its boxes even if the fast-pulses editor was showing. The boxes are
    // children and still exist at this point.
    fastPulsesMode_ = false;
    QDir().mkpath(QFileInfo(lastSessionPath()).absolutePath());
    writeProtocolFile(lastSessionPath());
    delete recordSettingsDialog_;
    // The timer display and the picture dialog are children of the dock. Deleting a child removes
    // it from its parent, so the base class does not delete them again.
    delete timerDisplay_;
    delete pictureDialog_;
}

void ProtocolDockWidget::buildGrid(QWidget *content) {
    auto *grid = new QGridLayout();
    grid->setSpacing(0);
    grid->setContentsMargins(1, 1, 1, 1);
    // Needs the QVBoxLayout that the constructor has already put on content; the cast is not
    // checked at run time.
    static_cast<QVBoxLayout *>(content->layout())->addLayout(grid);

    struct Button_t {
        int row, column;
        const char *icon;
        const char *tooltip;
        std::function<void()> clicked;
    };
    // One entry per button. The handlers read the dock's members when clicked, not when the table
    // is built, so members created later may be used in them.
    const Button_t buttons[] = {
        {0, 0, ":/imgs/start protocol.png", "Apply the current stimulus (ENTER/RETURN)",
         [this] { onApplyProtocol(true); }},
        {0, 1, ":/imgs/pause protocol.png", "Stop the current stimulus", [this] { onApplyProtocol(false); }},
        {0, 2, recordIcon, "Start recording (SHIFT + ENTER/RETURN)", [this] { requestRecording(true); }},
        {0, 3, ":/imgs/stop protocol.png", "Stop recording", [this] { requestRecording(false); }},
        {1, 0, ":/imgs/save parameters.png", "Save protocol parameters", [this] { saveProtocolParameters(); }},
        {1, 1, ":/imgs/load parameters.png", "Load protocol parameters", [this] { loadProtocolParameters(); }},
        {1, 2, ":/imgs/restore default protocols.png", "Restore default protocol parameters",
         [this] { onRestoreDefaultProtocolParameters(); }},
        {1, 3, ":/imgs/folder settings.png", "Set file properties", [this] { prompts().exec(recordSettingsDialog_); }},
    };
    for (const Button_t &entry : buttons) {
        auto *button = new QPushButton(content);
        button->setIcon(vx4::sharedIcon(QString::fromUtf8(entry.icon)));
        button->setIconSize(QSize(30, 30));
        button->setFixedSize(32, 32);
        button->setToolTip(entry.tooltip);
        connect(button, &QPushButton::clicked, this, entry.clicked);
        grid->addWidget(button, entry.row, entry.column);
        // Finds the record button by its place in the table, because onRecording changes its icon.
        // If that entry moves to another row or column, this test must follow.
        if (entry.row == 0 && entry.column == 2) {
            recordButton_ = button;
        }
    }
    timerDisplay_ = new TimerDisplay(this, "hh.mm.ss");
    grid->addWidget(timerDisplay_, 0, 4);
    auto *filler = new QWidget(content);
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    grid->addWidget(filler, 0, 5);
}

void ProtocolDockWidget::buildPictureDialog() {
    // With CustomizeWindowHint the frame gets a title but no close button of its own, which leaves
    // closing to the handlers below.
    pictureDialog_ = new QDialog(this, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    pictureDialog_->setWindowTitle("Protocol waveform");
    auto *layout = new QVBoxLayout(pictureDialog_);
    pictureLabel_ = new QLabel(pictureDialog_);
    pictureLabel_->setBackgroundRole(QPalette::Light);
    layout->addWidget(pictureLabel_);
    auto *buttons = new QHBoxLayout();
    auto *spacer = new QWidget(pictureDialog_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *close = new QPushButton("Close", pictureDialog_);
    buttons->addWidget(spacer);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Both signals carry a bool that shows or hides the picture. pictureButton_ must therefore
    // exist before this method is called.
    connect(pictureButton_, &ProtocolImageButton::mouseOver, pictureDialog_, &QDialog::setVisible);
    connect(pictureButton_, &ProtocolImageButton::clicked, pictureDialog_, &QDialog::setVisible);
    connect(close, &QPushButton::clicked, pictureDialog_, [this] {
        pictureDialog_->accept();
        // Keeps the image button in step with the closed dialog. If it stayed checked, the next
        // click would uncheck it and hide the picture instead of showing it.
        pictureButton_->setChecked(false);
    });
}

void ProtocolDockWidget::buildRows(QWidget *parameters) {
    for (int p = 0; p < PoolsNum; ++p) {
        // The shortest of the three lists decides: 4 names, 4 ranges and 3 defaults give 3 rows.
        // The constructor filters the protocol lists by the same bound, so each position left in a
        // list has a row and a box.
        const size_t count = std::min({pools_[p].names.size(), pools_[p].ranges.size(), pools_[p].defaults.size()});
        for (size_t i = 0; i < count; ++i) {
            addRow(static_cast<Pool_t>(p), i, parameters);
        }
    }
}

// Builds the row for one parameter. It must be called with ascending positions from 0, as
// buildRows does, because the row and box are appended and later looked up by that position.
void ProtocolDockWidget::addRow(Pool_t poolIdx, size_t position, QWidget *parameters) {
    PoolData_t &pool = pools_[poolIdx];
    auto *row = new QWidget(parameters);
    auto *layout = new QHBoxLayout(row);
    layout->setSpacing(1);
    layout->setContentsMargins(1, 1, 1, 1);
    parameters->layout()->addWidget(row);

    auto *name = new QLabel(QString::fromStdString(pool.names[position]), row);
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(name, 3);

    auto *box = new SteppedSpinBox(row);
    pool.rows.push_back(row);
    // Stored before the range and value are set: the valueChanged handler connected below reads
    // the box back through pools_.
    pool.boxes.push_back(box);
    connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this, poolIdx, position](double) { checkParameter(poolIdx, position); });
    box->setMeasurementRange(pool.ranges[position], 0);
    box->setValue(pool.defaults[position].value);

    // The first voltage is treated throughout the dock as the holding voltage, so its box gets the
    // lock and invert buttons.
    if (poolIdx == Voltages && position == 0) {
        layout->addWidget(holdingVoltageControls(box), 4);
    } else {
        layout->addWidget(box, 4);
    }
    const vx4cl::RangedMeasurement_t &range = pool.ranges[position];
    auto *unit = new QLabel(QString::fromStdString(vx4cl::prefixText(range.prefix) + range.unit), row);
    unit->setTextFormat(Qt::PlainText);
    layout->addWidget(unit, 1);

    // Gives each protocol that uses this parameter the default as its saved value. If lists[2] is
    // {0, 3}, adding position 3 fills saved[2][1]. Without this, a protocol selected for the first
    // time would load zeros.
    for (size_t q = 0; q < pool.lists.size(); ++q) {
        for (size_t k = 0; k < pool.lists[q].size(); ++k) {
            if (pool.lists[q][k] == position) {
                pool.saved[q][k] = pool.defaults[position].value;
            }
        }
    }
}

QWidget *ProtocolDockWidget::holdingVoltageControls(SteppedSpinBox *box) {
    box->setToolTip("CTRL UP/CTRL DOWN");
    auto *holder = new QWidget(box->parentWidget());
    auto *inner = new QHBoxLayout(holder);
    inner->setSpacing(1);
    inner->setContentsMargins(0, 0, 0, 0);

    lockButton_ = new QPushButton(holder);
    lockButton_->setCheckable(true);
    lockButton_->setIconSize(QSize(16, 16));
    lockButton_->setFixedSize(20, 20);
    lockButton_->setToolTip("If locked the vhold stays the same for all protocols.\n"
                            "If unlocked each protocol saves and restores its own vhold value when selected.");
    // Locked is the setting until the user has clicked the button once.
    setLockState(QSettings().value(vholdLockKey, true).toBool());
    // Checked means unlocked. From the locked state a click makes checked true, so false is stored
    // and the lock opens. setChecked inside setLockState does not emit clicked, so the handler is
    // not entered again.
    connect(lockButton_, &QPushButton::clicked, this, [this](bool checked) {
        QSettings().setValue(vholdLockKey, !checked);
        setLockState(!checked);
    });

    auto *invert = new QPushButton(QString::fromUtf8("\u00b1"), holder);
    invert->setFixedSize(20, 20);
    connect(invert, &QPushButton::clicked, this, &ProtocolDockWidget::onInvertVhold);

    inner->addWidget(lockButton_);
    inner->addWidget(invert);
    inner->addWidget(box);
    return holder;
}

// Flag, button and icon are changed together here, so that they cannot disagree.
void ProtocolDockWidget::setLockState(bool locked) {
    vholdLocked_ = locked;
    lockButton_->setChecked(!locked);
    lockButton_->setIcon(vx4::sharedIcon(QString::fromUtf8(locked ? closedLockIcon : openLockIcon)));
}

SteppedSpinBox *ProtocolDockWidget::parameterBox(Pool_t pool, int position) const {
    const std::vector<SteppedSpinBox *> &boxes = pools_[pool].boxes;
    return position >= 0 && static_cast<size_t>(position) < boxes.size() ? boxes[position] : nullptr;
}

QWidget *ProtocolDockWidget::parameterRow(Pool_t pool, int position) const {
    const std::vector<QWidget *> &rows = pools_[pool].rows;
    return position >= 0 && static_cast<size_t>(position) < rows.size() ? rows[position] : nullptr;
}

// Null when the device lists no voltage parameter.
SteppedSpinBox *ProtocolDockWidget::vholdBox() const {
    return parameterBox(Voltages, 0);
}

// One label and one flag serve both the parameter checks and the protocol check. onApplyProtocol
// refuses to apply a catalogue protocol while the flag is set.
void ProtocolDockWidget::setCheckMessage(bool valid, QString message) {
    messageLabel_->setVisible(!valid);
    checkMessageShown_ = !valid;
    if (!valid) {
        messageLabel_->setText(message);
    }
}

void ProtocolDockWidget::checkParameter(Pool_t pool, size_t position) {
    std::string message;
    const vx4cl::ErrorCodes_t code =
        poolCalls[pool].check(static_cast<uint32_t>(position), pools_[pool].boxes[position]->getValue(), message);
    setCheckMessage(code == vx4cl::Success, QString::fromStdString(message));
}

void ProtocolDockWidget::putValue(Pool_t pool, size_t position, double value) {
    SteppedSpinBox *box = pools_[pool].boxes[position];
    // Without the blocker a changed value would be checked twice, once by the valueChanged handler
    // and once below. An unchanged value emits nothing, which is why the handler alone is not
    // enough.
    const QSignalBlocker blocker(box);
    box->setValue(value);
    // Checked whether or not the value changed.
    checkParameter(pool, position);
}

void ProtocolDockWidget::checkSelectedProtocol(int index) {
    std::string message;
    const vx4cl::ErrorCodes_t code = vx4cl::checkSelectedProtocol(static_cast<uint16_t>(index), message);
    setCheckMessage(code == vx4cl::Success, QString::fromStdString(message));
}

// Moves the dock from one protocol to another. Boxes are shared between protocols, so within each
// pool the old values are saved before any new one is put in. With lists[0] {0, 2} and lists[1]
// {0, 1}, going from 0 to 1 stores boxes 0 and 2 in saved[0], then fills boxes 0 and 1 from
// saved[1].
void ProtocolDockWidget::onProtocolChanged(int index) {
    if (fastPulsesEditor_ != nullptr && protocolCombo_->currentText() == QLatin1String(fastPulsesEntry)) {
        // Nothing is saved and the protocol index stays that of the last
        // catalogue protocol.
        fastPulsesMode_ = true;
        showFastPulsesEditor(true);
        return;
    }
    if (index < 0 || index >= protocolsNum()) {
        return;
    }
    fastPulsesMode_ = false;
    showFastPulsesEditor(false);
    checkSelectedProtocol(index);
    pictureButton_->setImage(protocolPicture(protocolImages_[index]));
    pictureLabel_->setPixmap(protocolPicture(protocolImages_[index]));

    for (int p = 0; p < PoolsNum; ++p) {
        PoolData_t &pool = pools_[p];
        // Entry k of the old protocol's list takes the value of its own box,
        // whatever order the list has.
        const std::vector<uint16_t> &oldList = pool.lists[currentProtocolIdx_];
        for (size_t k = 0; k < oldList.size(); ++k) {
            pool.saved[currentProtocolIdx_][k] = pool.boxes[oldList[k]]->value();
        }
        // All rows are hidden first and those of the new list shown again, so a row used by both
        // protocols ends up visible.
        for (QWidget *row : pool.rows) {
            row->hide();
        }
        const std::vector<uint16_t> &newList = pool.lists[index];
        for (size_t k = 0; k < newList.size(); ++k) {
            const uint16_t j = newList[k];
            // A locked holding voltage keeps what its box shows instead of the new protocol's
            // saved value. It still goes through putValue, so that it is checked again.
            const bool keepVhold = p == Voltages && j == 0 && vholdLocked_;
            putValue(static_cast<Pool_t>(p), j, keepVhold ? pool.boxes[j]->value() : pool.saved[index][k]);
            pool.rows[j]->show();
        }
    }
    // Updated only after the last pool, because the loop needs the old index to save each pool.
    // Coming back from fast pulses to the same protocol saves the boxes and loads the same values
    // again.
    currentProtocolIdx_ = index;
}

void ProtocolDockWidget::showFastPulsesEditor(bool show) {
    parametersWidget_->setVisible(!show);
    if (fastPulsesEditor_ != nullptr) {
        // The editor was hidden explicitly when it was created, so showing the area around it
        // would not be enough to make it visible.
        fastPulsesEditor_->setVisible(show);
        fastPulsesArea_->setVisible(show);
    }
}

bool ProtocolDockWidget::applyFastPulsesProtocol() {
    if (!fastPulsesEditor_->isValid()) {
        prompts().warn("Invalid protocol parameters");
        return false;
    }
    // The device receives the waveforms the editor shows, then the protocol;
    // a refusal is shown and starts nothing.
    fastPulsesEditor_->stageAll();
    vx4cl::ErrorCodes_t code = vx4cl::selectVoltageProtocol(fastPulsesProtocolIdx);
    // applyProtocol runs only after a successful selection, so the code shown below belongs to the
    // first of the two calls that failed.
    if (code == vx4cl::Success) {
        code = vx4cl::applyProtocol();
    }
    if (code != vx4cl::Success) {
        prompts().showError(code);
        return false;
    }
    return true;
}

void ProtocolDockWidget::setRecordPathLabel(QString path, QString file) {
    // Remembered apart from the label text, because a click on the button opens this folder.
    recordFolderPath_ = path;
    recordPathButton_->setText("Recording path: " + path + "\nFile: " + file);
    recordPathButton_->setToolTip(path + file);
}

// ---- Commands ---------------------------------------------------------------------------------

void ProtocolDockWidget::onApplyProtocol(bool apply) {
    if (apply) {
        if (fastPulsesMode_ && fastPulsesEditor_ != nullptr) {
            applyFastPulsesProtocol();
            return;
        }
        if (checkMessageShown_) {
            prompts().warn("Invalid protocol parameters");
            return;
        }
        // The combo index can serve as the protocol number because the catalogue's names were
        // added first and in order, with \"Fast pulses\" after them.
        vx4cl::selectVoltageProtocol(static_cast<uint32_t>(protocolCombo_->currentIndex()));
        // During an estimation only the holding voltage is sent, and the other boxes are left out.
        // Otherwise every box of every pool goes to the library, including those whose rows are
        // hidden.
        if (estimationRunning_) {
            vx4cl::setProtocolVoltage(0, vholdBox()->getValue());
        } else {
            for (int p = 0; p < PoolsNum; ++p) {
                for (size_t i = 0; i < pools_[p].boxes.size(); ++i) {
                    poolCalls[p].set(static_cast<uint32_t>(i), pools_[p].boxes[i]->getValue());
                }
            }
        }
        // The holding voltage counts as in force only once the device has accepted the protocol; a
        // failure leaves the last announced value standing.
        if (vx4cl::applyProtocol() == vx4cl::Success) {
            setHoldingVoltageInForce(vholdBox()->getValue());
        }
        return;
    }
    // A stop is ignored while an estimation runs. estimationRequest clears the flag before its own
    // call, so that the stop which ends the estimation gets through.
    if (estimationRunning_) {
        return;
    }
    // On devices with a TTL pulse train the pulses are switched off around the change to zero
    // volts. The two pauses of 10 ms hold the calling thread for about 20 ms.
    const bool ttl = vx4cl::hasTtlPulseTrain() == vx4cl::Success;
    if (ttl) {
        vx4cl::enableTtlPulses(false);
        QThread::msleep(10);
    }
    vx4cl::selectVoltageProtocol(0);
    if (SteppedSpinBox *box = vholdBox()) {
        // Copies the box's value to keep its unit and prefix, then sets the number to 0. The box
        // itself is not changed, so the next apply sends the shown voltage again.
        vx4cl::Measurement_t zero = box->getValue();
        zero.value = 0.0;
        vx4cl::setProtocolVoltage(0, zero);
        if (vx4cl::applyProtocol() == vx4cl::Success) {
            setHoldingVoltageInForce(zero);
        }
    } else {
        vx4cl::applyProtocol();
    }
    if (ttl) {
        QThread::msleep(10);
        vx4cl::enableTtlPulses(true);
    }
}

// Emits holdingVoltageChanged only for a real change, so applying the same protocol twice
// announces it once. The first call emits because nothing is stored yet. Number, prefix and unit
// are compared separately, so 0 mV and 0 V count as different.
void ProtocolDockWidget::setHoldingVoltageInForce(const vx4cl::Measurement_t &voltage) {
    if (holdingVoltage_.has_value() && holdingVoltage_->value == voltage.value &&
        holdingVoltage_->prefix == voltage.prefix && holdingVoltage_->unit == voltage.unit) {
        return;
    }
    holdingVoltage_ = voltage;
    emit holdingVoltageChanged(voltage);
}

void ProtocolDockWidget::requestRecording(bool start) {
    // This method only asks for recording to start or stop. The button and timer change in
    // onRecording.
    if (!start) {
        emit recordRequest(false);
        return;
    }
    // An invalid stored name is treated like a missing one, so the settings dialog opens and asks
    // for it.
    QString name = QSettings().value(RecordSettingsDialog::recordNameKey, QString()).toString();
    if (!RecordSettingsDialog::isValidRecordName(name)) {
        name.clear();
    }
    if (name.isEmpty() && prompts().exec(recordSettingsDialog_) != QDialog::Accepted) {
        return; // cancelled: no recording
    }
    // Emitted ahead of recordRequest, so that directly connected receivers handle the reset before
    // the start.
    if (recordSettingsDialog_->isRecordTriggered()) {
        emit recordStartResetWanted();
    }
    emit recordRequest(true);
}

bool ProtocolDockWidget::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // With Shift the recording is requested first, and the stimulus is applied in both
            // cases. The event is not consumed and goes on to the base class.
            if (key->modifiers() & Qt::ShiftModifier) {
                requestRecording(true);
            }
            onApplyProtocol(true);
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

void ProtocolDockWidget::onApplyVhold(vx4cl::Measurement_t value, bool applyFlag) {
    SteppedSpinBox *box = vholdBox();
    if (box == nullptr) {
        return;
    }
    // The box holds a bare number in its own prefix, so the value is converted first: 0.05 V
    // becomes 50 for a box in mV.
    value.convertValue(box->getRangePrefix());
    box->setValue(value.value);
    if (applyFlag) {
        onApplyProtocol(true);
    }
}

void ProtocolDockWidget::onIncreaseVhold() {
    if (SteppedSpinBox *box = vholdBox()) {
        // The step is 10 in the box's own prefix, so -70 becomes -60. The spin box stops at its
        // limit: 195 with a maximum of 200 gives 200.
        box->setValue(box->value() + 10.0);
        onApplyProtocol(true);
    }
}

void ProtocolDockWidget::onDecreaseVhold() {
    if (SteppedSpinBox *box = vholdBox()) {
        box->setValue(box->value() - 10.0);
        onApplyProtocol(true);
    }
}

void ProtocolDockWidget::onInvertVhold() {
    if (SteppedSpinBox *box = vholdBox()) {
        // Turns -70 into 70; a result outside the box's range is clamped to the limit.
        box->setValue(-box->value());
        onApplyProtocol(true);
    }
}

void ProtocolDockWidget::estimationRequest(bool flag, int code, uint16_t protocolIdx) {
    // The code only matters when starting. A request to end is carried out whatever the lookup at
    // construction returned.
    if (flag && code != vx4cl::Success) {
        // The device has no such estimation protocol: nothing runs.
        prompts().showError(code);
        return;
    }
    // Set before the calls below, because onApplyProtocol reads it: when starting, it limits what
    // is sent to the holding voltage, and when ending, the cleared flag lets the stop pass.
    estimationRunning_ = flag;
    protocolCombo_->setEnabled(!flag);
    if (!flag) {
        onApplyProtocol(false);
        return;
    }
    if (protocolIdx < protocolsNum()) {
        // The disabled combo box only keeps the user out; its index can still be changed from
        // code, and that runs onProtocolChanged as usual.
        protocolCombo_->setCurrentIndex(protocolIdx);
        onApplyProtocol(true);
    }
}

void ProtocolDockWidget::onREstimationRequest(bool flag) {
    estimationRequest(flag, rEstimationCode_, rEstimationIdx_);
}

void ProtocolDockWidget::onCEstimationRequest(bool flag) {
    estimationRequest(flag, cEstimationCode_, cEstimationIdx_);
}

void ProtocolDockWidget::onRestageShownProtocol() {
    const int index = protocolCombo_->currentIndex();
    // With fast pulses shown, the combo index is not a catalogue protocol, and during an
    // estimation the selection is left alone.
    if (estimationRunning_ || fastPulsesMode_ || index < 0 || index >= protocolsNum()) {
        return;
    }
    vx4cl::selectVoltageProtocol(static_cast<uint32_t>(index));
    std::string message;
    for (int p = 0; p < PoolsNum; ++p) {
        for (size_t i = 0; i < pools_[p].boxes.size(); ++i) {
            const vx4cl::Measurement_t value = pools_[p].boxes[i]->getValue();
            poolCalls[p].set(static_cast<uint32_t>(i), value);
            // Sends and checks each value without calling applyProtocol. The message is
            // overwritten from one box to the next and not shown; the label gets its state from
            // checkSelectedProtocol after the loops.
            poolCalls[p].check(static_cast<uint32_t>(i), value, message);
        }
    }
    checkSelectedProtocol(index);
}

void ProtocolDockWidget::onStartProtocolByShortCut(int protocolIdx) {
    if (estimationRunning_) {
        return;
    }
    // An index outside the catalogue changes no selection, and whatever is selected is applied.
    if (protocolIdx >= 0 && protocolIdx < protocolsNum()) {
        protocolCombo_->setCurrentIndex(protocolIdx);
    }
    onApplyProtocol(true);
}

void ProtocolDockWidget::onRecordProtocolByShortCut(int protocolIdx) {
    if (estimationRunning_) {
        return;
    }
    // Unlike onStartProtocolByShortCut, an index outside the catalogue applies nothing here;
    // recording is requested all the same. A valid protocol is applied before the recording
    // request goes out.
    if (protocolIdx >= 0 && protocolIdx < protocolsNum()) {
        protocolCombo_->setCurrentIndex(protocolIdx);
        onApplyProtocol(true);
    }
    requestRecording(true);
}

void ProtocolDockWidget::onStimulusRangeChanged(vx4cl::RangedMeasurement_t /*range*/) {
    // The stimulus is stopped first, and then the selected protocol is checked again. In
    // fast-pulses mode the combo index names no catalogue protocol, so there is nothing to check.
    onApplyProtocol(false);
    if (!fastPulsesMode_) {
        checkSelectedProtocol(protocolCombo_->currentIndex());
    }
}

void ProtocolDockWidget::onRestoreDefaultProtocolParameters() {
    for (int p = 0; p < PoolsNum; ++p) {
        for (size_t i = 0; i < pools_[p].boxes.size(); ++i) {
            // Covers the hidden boxes too. Only the boxes change: nothing is sent to the device
            // until the next apply.
            putValue(static_cast<Pool_t>(p), i, pools_[p].defaults[i].value);
        }
    }
}

void ProtocolDockWidget::onNewRecordFile(QString fileName) {
    setRecordPathLabel(recordSettingsDialog_->getRecordPath(), fileName);
}

bool ProtocolDockWidget::showsRecording() const {
    // Read from the running timer, so there is no separate flag to keep in step with onRecording.
    return timerDisplay_ != nullptr && timerDisplay_->isCounting();
}

void ProtocolDockWidget::onRecording(bool flag) {
    if (flag) {
        recordButton_->setIcon(vx4::sharedIcon(QString::fromUtf8(recordingIcon)));
        // The elapsed time starts from zero for each recording.
        timerDisplay_->onStartTimer(true, QTime(0, 0, 0, 0));
    } else {
        recordButton_->setIcon(vx4::sharedIcon(QString::fromUtf8(recordIcon)));
        timerDisplay_->onStopTimer(false);
    }
}

// ---- Protocol parameter files -----------------------------------------------------------------

bool ProtocolDockWidget::writeProtocolFile(QString path) {
    if (fastPulsesMode_ && fastPulsesEditor_ != nullptr) {
        return fastPulsesEditor_->saveToFile(path);
    }
    ProtocolFile_t file;
    // The device's version numbers go into the header, and readProtocolFile takes a protocol file
    // only if they equal those of the connected device.
    vx4cl::getDeviceInfo(file.header.version, file.header.subversion, file.header.firmware);
    file.protocol = currentProtocolIdx_;
    // Values are written pool by pool, in list order, and the reader relies on that order. The
    // second condition covers an empty catalogue, where the lists have no entry for even protocol
    // 0.
    for (int p = 0; p < PoolsNum && currentProtocolIdx_ < protocolsNum(); ++p) {
        for (uint16_t j : pools_[p].lists[currentProtocolIdx_]) {
            file.parameters.emplace_back(QString::fromStdString(pools_[p].names[j]), pools_[p].boxes[j]->value());
        }
    }
    return saveProtocolFileText(path, formatProtocolFile(file));
}

int ProtocolDockWidget::fileParameterCount(bool readable, int protocol) const {
    // While an estimation runs the selection stays, whatever the file names.
    if (estimationRunning_) {
        // Values loaded during an estimation go into the boxes of the current protocol, so that is
        // the one to count for.
        protocol = currentProtocolIdx_;
    } else if (!readable || protocol < 0 || protocol >= protocolsNum()) {
        return -1;
    }
    int count = 0;
    // Adds up the lists of one protocol over all pools: two voltages and one time give 3. This is
    // the number of values the fill loop in readProtocolFile takes from the file.
    for (const PoolData_t &pool : pools_) {
        count += static_cast<int>(pool.lists[protocol].size());
    }
    return count;
}

// Returns true only when the file has been taken. A protocol file is parsed and its header
// compared before the first box changes, so a refused one leaves the parameters as they were.
bool ProtocolDockWidget::readProtocolFile(QString path) {
    QByteArray text;
    const FileRefusal_t refusal = readProtocolFileText(path, text);
    fileRefusal_ = fileRefusalMessage(QStringLiteral("Protocol parameter file"), path, refusal);
    if (refusal != FileRefusal_t::None) {
        return false;
    }
    const ParsedProtocolFile_t parsed =
        parseProtocolFile(text, [this](bool readable, int protocol) { return fileParameterCount(readable, protocol); });
    if (parsed.body == ParsedProtocolFile_t::Waveform) {
        // Fast-pulses waveforms go to the fast-pulses editor; "Fast pulses"
        // is selected only once the editor has taken the whole file.
        if (fastPulsesEditor_ == nullptr) {
            return false;
        }
        if (!fastPulsesEditor_->loadFromFile(path)) {
            fileRefusal_ = fastPulsesEditor_->refusal();
            return false;
        }
        // A running estimation keeps its protocol selected; the editor has the waveforms, but the
        // dock does not switch to it.
        if (!estimationRunning_) {
            protocolCombo_->setCurrentText(QString::fromLatin1(fastPulsesEntry));
        }
        return true;
    }
    ProtocolFileHeader_t device;
    vx4cl::getDeviceInfo(device.version, device.subversion, device.firmware);
    if (parsed.body != ParsedProtocolFile_t::Protocol || !(parsed.file.header == device)) {
        return false;
    }

    // The whole file is sound: now the dock takes it.
    if (!estimationRunning_) {
        // Must come before the values are put in. The change runs onProtocolChanged, which saves
        // the old boxes, loads the saved values and sets currentProtocolIdx_, the index used by
        // the loop below. Done afterwards, it would overwrite the values from the file.
        protocolCombo_->setCurrentIndex(parsed.file.protocol);
    }
    // Runs on across the pools instead of restarting in each: with voltages {0, 1} and times {0},
    // values 0 and 1 go to the voltages and value 2 to the time. The places match because
    // writeProtocolFile uses the same order.
    size_t line = 0;
    for (int p = 0; p < PoolsNum; ++p) {
        for (uint16_t j : pools_[p].lists[currentProtocolIdx_]) {
            putValue(static_cast<Pool_t>(p), j, parsed.file.parameters[line++].second);
        }
    }
    return true;
}

void ProtocolDockWidget::loadLastSessionParameters() {
    // Warns only when there is a refusal text to show; other failures pass without a message.
    if (!readProtocolFile(lastSessionPath()) && !fileRefusal_.isEmpty()) {
        prompts().warn(fileRefusal_);
    }
}

void ProtocolDockWidget::saveProtocolParameters() {
    runFileDialog(
        prompts().saveFileName, "Select output parameters file",
        [this](const QString &name) { return writeProtocolFile(name); }, "Could not write protocol file");
}

void ProtocolDockWidget::loadProtocolParameters() {
    runFileDialog(
        prompts().openFileName, "Select input parameters file",
        [this](const QString &name) { return readProtocolFile(name); }, "Incompatible or unreadable protocol file");
}

// Shared by saving and loading: asks for a name, remembers its folder and hands the name to use.
// The folder is stored even if use then fails, so the next dialog opens in the same place.
void ProtocolDockWidget::runFileDialog(const FileChooser_t &choose, const QString &caption,
                                       const std::function<bool(const QString &)> &use, const QString &failure) {
    const QString folder = QSettings().value(savePathKey, defaultSavePath()).toString();
    const QString name = choose(this, caption, folder);
    if (name.isEmpty()) {
        return; // cancelled
    }
    QSettings().setValue(savePathKey, QFileInfo(name).absolutePath());
    // Cleared because writing does not set it; a refusal left from an earlier load would otherwise
    // be added to the message of a failed save.
    fileRefusal_.clear();
    if (!use(name)) {
        // A file refused unread says why.
        prompts().warn(fileRefusal_.isEmpty() ? failure : failure + QLatin1Char('\n') + fileRefusal_);
    }
}
