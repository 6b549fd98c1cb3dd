#ifndef VX4_TESTS_APP_E2E_RECORDINGSHOWN_H
#define VX4_TESTS_APP_E2E_RECORDINGSHOWN_H

// What the window shows of its recordings, read where the user sees it: the
// Record button's icon, the record timer counting, and the rate and
// current-range buttons of the controls dock locked.
#include "app/mainwindow.h"
#include "controls/protocoldockwidget.h"
#include "tests/app/e2e/windowtestsupport.h"
#include "widgets/sharedimages.h"
#include "widgets/timerdisplay.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <ostream>

namespace vx4test {

struct RecordingShown_t {
    bool recordingIcon = false;
    bool timerCounts = false;
    bool rateLocked = false;
    bool rangesLocked = false;
};

inline std::ostream &operator<<(std::ostream &out, const RecordingShown_t &shown) {
    return out << "Record shows " << (shown.recordingIcon ? "recording" : "ready") << ", the timer "
               << (shown.timerCounts ? "counts" : "stands") << ", rate " << (shown.rateLocked ? "locked" : "free")
               << ", ranges " << (shown.rangesLocked ? "locked" : "free");
}

inline RecordingShown_t recordingShownBy(MainWindow &window) {
    RecordingShown_t shown;
    auto *dock = window.findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"));
    QPushButton *record = buttonWithTip(dock, QStringLiteral("Start recording (SHIFT + ENTER/RETURN)"));
    auto *timer = dock != nullptr ? dock->findChild<TimerDisplay *>() : nullptr;
    EXPECT_TRUE(record != nullptr && timer != nullptr && timer->findChild<QTimer *>() != nullptr);
    if (record == nullptr || timer == nullptr || timer->findChild<QTimer *>() == nullptr) {
        return shown;
    }
    shown.recordingIcon =
        record->icon().cacheKey() == vx4::sharedIcon(QStringLiteral(":/imgs/recording protocol.png")).cacheKey();
    shown.timerCounts = timer->findChild<QTimer *>()->isActive();
    // Every button of a section is locked with it.
    const auto locked = [&window](const QString &prefix) {
        int buttons = 0;
        int enabled = 0;
        for (QWidget *section : window.findChildren<QWidget *>()) {
            if (!section->objectName().startsWith(prefix)) {
                continue;
            }
            for (QRadioButton *button : section->findChildren<QRadioButton *>()) {
                ++buttons;
                enabled += button->isEnabled() ? 1 : 0;
            }
        }
        EXPECT_GT(buttons, 0) << prefix.toStdString();
        return buttons > 0 && enabled == 0;
    };
    shown.rateLocked = locked(QStringLiteral("Sampling rate"));
    shown.rangesLocked = locked(QStringLiteral("Current range"));
    return shown;
}

// The window shows a recording running (`recording`: the icon and the
// counting timer) and the rate and ranges `locked`, `when`.
inline void expectRecordingShown(MainWindow &window, bool recording, bool locked, const char *when) {
    const RecordingShown_t shown = recordingShownBy(window);
    EXPECT_EQ(shown.recordingIcon, recording) << when << ": " << shown;
    EXPECT_EQ(shown.timerCounts, recording) << when << ": " << shown;
    EXPECT_EQ(shown.rateLocked, locked) << when << ": " << shown;
    EXPECT_EQ(shown.rangesLocked, locked) << when << ": " << shown;
}

} // namespace vx4test

#endif
