#ifndef VX4_TESTS_APP_E2E_WINDOWTESTSUPPORT_H
#define VX4_TESTS_APP_E2E_WINDOWTESTSUPPORT_H

// What the window tests share without a fixture: a watch that notes and
// closes every message box, so that a failure never waits for a click, the
// protocol dock's buttons found by their tooltips, and Connect clicked in the
// Connection dock.
#include "app/mainwindow.h"
#include "controls/protocoldockwidget.h"
#include "tests/app/connectedguitestaccess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

namespace vx4test {

// The user picks `serial` in the Connection dock of `window` and clicks
// Connect; the window is connected when this returns.
inline void clickConnectIn(MainWindow &window, const char *serial) {
    auto *box = window.findChild<QComboBox *>(QStringLiteral("deviceBox"));
    auto *button = window.findChild<QPushButton *>(QStringLiteral("connectButton"));
    ASSERT_TRUE(box != nullptr && button != nullptr);
    ASSERT_GE(box->findText(serial), 0) << serial << " not listed";
    box->setCurrentIndex(box->findText(serial));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(ConnectedGuiTestAccess::session(window), nullptr) << "not connected";
}

class MessageBoxWatch {
public:
    // Looks every 200 ms once started.
    void start() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box != nullptr && box->isVisible()) {
                    messages << box->text();
                    box->done(QMessageBox::Ok);
                }
            }
        });
        timer.start(200);
    }
    void stop() { timer.stop(); }

    // The texts of the boxes closed.
    QStringList messages;

private:
    QTimer timer;
};

// The button of the protocol dock `dock` whose tooltip is `tip`; null when
// there is none.
inline QPushButton *buttonWithTip(ProtocolDockWidget *dock, const QString &tip) {
    if (dock == nullptr) {
        return nullptr;
    }
    for (QPushButton *button : dock->findChildren<QPushButton *>()) {
        if (button->toolTip() == tip) {
            return button;
        }
    }
    return nullptr;
}

} // namespace vx4test

#endif
