#ifndef VX4_TESTS_APP_E2E_WINDOWTESTSUPPORT_H
#define VX4_TESTS_APP_E2E_WINDOWTESTSUPPORT_H

// What the window tests share without a fixture: a watch that notes and
// closes every message box, so that a failure never waits for a click, and
// the protocol dock's buttons found by their tooltips.
#include "controls/protocoldockwidget.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace vx4test {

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
