/*
 * Offers each washer command on its own button and shows the error state and preset speeds that
 * the library reports. A timer runs refreshStatus, which fills the label and the displays. Editing
 * goes the other way: editPresetSpeeds copies the displays into one dialog that is kept and
 * reused, and sends the dialog's speeds if it is accepted. The radio buttons only choose which
 * preset \"Start washing\" uses; they send nothing themselves.
 */
#include "controls/paviowashercontroldebug.h"

#include "devicelib/vx4commlib.h"
#include "widgets/lcddisplay.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdint>
#include <vector>

namespace {

constexpr int presetsNum = 4;

// Narrows the dialog's ints to the 8-bit type that setWasherPresetSpeeds takes, keeping their
// order: element i is the speed of preset i.
std::vector<int8_t> speedsOf(const QList<int> &values) {
    std::vector<int8_t> speeds;
    for (int v : values) {
        speeds.push_back(static_cast<int8_t>(v));
    }
    return speeds;
}

} // namespace

PavioWasherPresetSpeedsDlg::PavioWasherPresetSpeedsDlg(vx4cl::RangedMeasurement_t range, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Preset speeds editor"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout();
    layout->addLayout(grid);
    for (int i = 0; i < presetsNum; ++i) {
        grid->addWidget(new QLabel(QStringLiteral("preset speed %1").arg(i + 1), this), i, 0);
        auto *box = new QSpinBox(this);
        // The limits lose any fraction here, since QSpinBox holds whole numbers. Later setSpeed
        // calls are clamped to them.
        box->setRange(static_cast<int>(range.min), static_cast<int>(range.max));
        grid->addWidget(box, i, 1);
        boxes_ << box;
    }
    auto *buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    auto *filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(filler);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void PavioWasherPresetSpeedsDlg::setSpeed(int preset, int speed) {
    // QList::value gives a null pointer for an index outside the list, so an unknown preset is
    // ignored here and reads as 0 in speed().
    if (QSpinBox *box = boxes_.value(preset)) {
        box->setValue(speed);
    }
}

int PavioWasherPresetSpeedsDlg::speed(int preset) const {
    QSpinBox *box = boxes_.value(preset);
    return box != nullptr ? box->value() : 0;
}

PavioWasherControlDebug::PavioWasherControlDebug(QWidget *parent) : QDockWidget(parent) {
    setWindowTitle(QStringLiteral("Stir bar rotation"));
    auto *content = new QWidget(this);
    setWidget(content);
    content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);

    // Puts two widgets side by side on a new line of the dock; the calls below therefore fix the
    // order of the lines from top to bottom.
    const auto row = [&](QWidget *left, QWidget *right) {
        auto *line = new QHBoxLayout();
        line->addWidget(left);
        line->addWidget(right);
        layout->addLayout(line);
    };
    statusLabel_ = new QLabel(QStringLiteral("No Error"), content);
    statusLabel_->setTextFormat(Qt::PlainText);
    auto *resetButton = new QPushButton(QStringLiteral("Reset error"), content);
    row(statusLabel_, resetButton);
    auto *startButton = new QPushButton(QStringLiteral("Start washing"), content);
    auto *setButton = new QPushButton(QStringLiteral("Set preset speeds"), content);
    row(startButton, setButton);
    auto *statusButton = new QPushButton(QStringLiteral("Update status"), content);
    auto *speedsButton = new QPushButton(QStringLiteral("Update speeds"), content);
    row(statusButton, speedsButton);

    auto *grid = new QGridLayout();
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(1);
    layout->addLayout(grid);
    // The group makes the radio buttons exclusive, so the loop in the start handler finds a single
    // checked one. Its index is the preset number passed to startWasher, counted from 0.
    auto *group = new QButtonGroup(this);
    for (int i = 0; i < presetsNum; ++i) {
        auto *display = new LcdDisplay(content);
        display->setFixedHeight(25);
        display->setFixedWidth(64);
        display->setDigitCount(4);
        display->display(0);
        grid->addWidget(display, i, 0);
        displays_ << display;
        auto *choice = new QRadioButton(content);
        group->addButton(choice, i);
        grid->addWidget(choice, i, 1);
        choices_ << choice;
    }
    choices_.first()->setChecked(true);

    vx4cl::RangedMeasurement_t range(0.0, 0.0, 0.0, 5, std::string());
    // The range is read once, here, and the dialog keeps it for as long as the dock lives.
    vx4cl::getWasherSpeedRange(range);
    dialog_ = new PavioWasherPresetSpeedsDlg(range, this);

    connect(resetButton, &QPushButton::clicked, this, [] { vx4cl::resetWasherError(); });
    connect(startButton, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < choices_.size(); ++i) {
            if (choices_[i]->isChecked()) {
                vx4cl::startWasher(static_cast<uint16_t>(i));
            }
        }
    });
    connect(setButton, &QPushButton::clicked, this, &PavioWasherControlDebug::editPresetSpeeds);
    connect(statusButton, &QPushButton::clicked, this, [] { vx4cl::updateWasherStatus(); });
    connect(speedsButton, &QPushButton::clicked, this, [] { vx4cl::updateWasherPresetSpeeds(); });

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(500);
    connect(refreshTimer_, &QTimer::timeout, this, &PavioWasherControlDebug::refreshStatus);
    refreshTimer_->start();
}

PavioWasherControlDebug::~PavioWasherControlDebug() {
    refreshTimer_->stop();
}

QString PavioWasherControlDebug::errorText(int error) {
    static const char *const texts[] = {"No Error",        "Timeout",        "Power Error",    "Communication Error",
                                        "Execution Error", "Overload Error", "Checksum Error", "Ill-formed Message"};
    // The code is the position in the table: 0 gives \"No Error\" and 5 \"Overload Error\", while
    // -1 and 8 fall outside its eight entries.
    if (error < 0 || error >= static_cast<int>(sizeof texts / sizeof texts[0])) {
        return QStringLiteral("Something else");
    }
    return QString::fromLatin1(texts[error]);
}

void PavioWasherControlDebug::refreshStatus() {
    int status = 0;
    int error = 0;
    // The call fills both values, but only the error reaches the label.
    vx4cl::getWasherStatus(status, error);
    statusLabel_->setText(errorText(error));
    std::vector<int8_t> speeds;
    vx4cl::getWasherPresetSpeeds(speeds);
    // The shorter of the two lists sets the limit: if two speeds come back, the first two displays
    // move and the others keep their numbers.
    for (size_t i = 0; i < speeds.size() && i < static_cast<size_t>(displays_.size()); ++i) {
        displays_[static_cast<int>(i)]->display(speeds[i]);
    }
}

void PavioWasherControlDebug::editPresetSpeeds() {
    // The dialog starts from the displayed speeds, without asking the device again. Its boxes
    // clamp them, so a display still at 0 opens at the minimum when the range begins above 0.
    for (int i = 0; i < displays_.size(); ++i) {
        dialog_->setSpeed(i, displays_[i]->intValue());
    }
    // exec runs its own event loop, so the timer may go on moving the displays while the dialog is
    // open; the dialog's values are not touched by that. Cancel returns before anything is sent.
    if (dialog_->exec() != QDialog::Accepted) {
        return;
    }
    QList<int> values;
    for (int i = 0; i < presetsNum; ++i) {
        values << dialog_->speed(i);
    }
    vx4cl::setWasherPresetSpeeds(speedsOf(values));
}
