/*
 * Shows the washer's preset speeds in spin boxes and keeps them in step with the device until the
 * user takes over. A timer drives refreshPresetSpeeds, while each box's valueChanged handler stops
 * that timer and sets presetsEdited_ once the user edits. Rotation buttons and the destructor both
 * go through sendPresetSpeeds, which reads the boxes, so the boxes are the one source of what is
 * sent.
 */
#include "controls/paviowashercontrol.h"

#include "devicelib/vx4commlib.h"
#include "widgets/sharedimages.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

PavioWasherControl::PavioWasherControl(QWidget *parent) : QDockWidget(parent) {
    auto *content = new QWidget(this);
    setWidget(content);
    setWindowTitle(QStringLiteral("Stir bar rotation"));
    content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    auto *grid = new QGridLayout();
    layout->addLayout(grid);

    vx4cl::RangedMeasurement_t range(0.0, 0.0, 0.0, 5, std::string());
    vx4cl::getWasherSpeedRange(range);

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(500);
    refreshTimer_->setSingleShot(false);

    for (int i = 0; i < presetsNum; ++i) {
        grid->addWidget(new QLabel(QStringLiteral("preset speed %1").arg(i + 1), content), i, 0);
        auto *box = new QSpinBox(content);
        box->setRange(static_cast<int>(range.min), static_cast<int>(range.max));
        // Clicking or tabbing gives a box the focus and the wheel does not; the hasFocus test
        // below relies on this to tell an edit.
        box->setFocusPolicy(Qt::StrongFocus);
        connect(box, qOverload<int>(&QSpinBox::valueChanged), box, [this, box](int) {
            // Only a change in the box the user works in stops the refresh.
            if (box->hasFocus()) {
                refreshTimer_->stop();
                presetsEdited_ = true;
            }
        });
        grid->addWidget(box, i, 1);
        presetBoxes_ << box;

        auto *button = new QPushButton(content);
        button->setIcon(vx4::sharedIcon(QStringLiteral(":/imgs/analysis reset.png")));
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(26, 26);
        button->setToolTip(QStringLiteral("Perform one rotation at preset speed %1").arg(i + 1));
        connect(button, &QPushButton::clicked, this, [this, i] {
            // Sent first, so that preset i on the device already holds the speed in box i when the
            // rotation starts.
            sendPresetSpeeds();
            vx4cl::startWasher(static_cast<uint16_t>(i));
        });
        grid->addWidget(button, i, 2);
        rotationButtons_ << button;
    }

    connect(refreshTimer_, &QTimer::timeout, this, &PavioWasherControl::refreshPresetSpeeds);
    refreshTimer_->start();
}

// The boxes are child widgets, destroyed only by the base class after this body, so they can still
// be read here.
PavioWasherControl::~PavioWasherControl() {
    refreshTimer_->stop();
    delete refreshTimer_;
    refreshTimer_ = nullptr;
    if (presetsEdited_) {
        sendPresetSpeeds();
    }
}

bool PavioWasherControl::isRefreshing() const {
    return refreshTimer_ != nullptr && refreshTimer_->isActive();
}

void PavioWasherControl::sendPresetSpeeds() {
    std::vector<int8_t> speeds;
    for (QSpinBox *box : presetBoxes_) {
        speeds.push_back(static_cast<int8_t>(box->value()));
    }
    vx4cl::setWasherPresetSpeeds(speeds);
}

void PavioWasherControl::refreshPresetSpeeds() {
    speeds_.clear();
    vx4cl::getWasherPresetSpeeds(speeds_);
    // Moving a box emits valueChanged; for a box without focus the handler ignores it and the
    // refresh goes on.
    for (size_t j = 0; j < speeds_.size() && j < static_cast<size_t>(presetBoxes_.size()); ++j) {
        presetBoxes_[static_cast<int>(j)]->setValue(speeds_[j]);
    }
}
