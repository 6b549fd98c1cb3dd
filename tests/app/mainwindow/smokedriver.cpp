// Drives the real program in the smoke run. The smoke script loads this
// library into the Vexa4 process with LD_PRELOAD; it registers a start-up
// routine with Qt that runs when the application object is created and then,
// from the event loop, works the window the way a user would: waits for the
// device in the connection dock, connects, takes a screenshot, disconnects and
// closes the window. Any failure is written to standard error and ends the
// event loop with exit code 3. Nothing of it is part of the program.
//
// Environment: VEXA4_SMOKE_DEVICE (the entry to connect), VEXA4_SMOKE_SCREENSHOT
// (the PNG file to write). Without VEXA4_SMOKE_SCREENSHOT the library does
// nothing.
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

class SmokeDriver : public QObject {
public:
    SmokeDriver(QString device, QString screenshot)
        : QObject(QCoreApplication::instance()), device_(std::move(device)), screenshot_(std::move(screenshot)) {
        connect(&ticker_, &QTimer::timeout, this, &SmokeDriver::step);
        ticker_.start(100);
        // Bounds a hang only; the run takes a few seconds.
        watchdog_.setSingleShot(true);
        connect(&watchdog_, &QTimer::timeout, this, [this] { fail("no progress for 120 s"); });
        watchdog_.start(120000);
    }

private:
    enum Step_t {
        FindWindow,
        WaitForDevice,
        Connect,
        Connecting,
        Settle,
        Screenshot,
        Disconnect,
        Disconnecting,
        Close,
        Done
    };

    void step() {
        switch (step_) {
        case FindWindow:
            findWindow();
            break;
        case WaitForDevice:
            if (box_->findText(device_) >= 0 && button_->isEnabled()) {
                box_->setCurrentIndex(box_->findText(device_));
                step_ = Connect;
            }
            break;
        case Connect:
            connectDevice();
            break;
        case Connecting:
        case Disconnecting:
            // Only reached from the event loop of a window the click opened.
            refuseModal(step_ == Connecting ? "connect" : "disconnect");
            break;
        case Settle:
            // Let the connected window repaint before the picture.
            if (++settleTicks_ >= 5) {
                step_ = Screenshot;
            }
            break;
        case Screenshot:
            takeScreenshot();
            break;
        case Disconnect:
            disconnectDevice();
            break;
        case Close:
            step_ = Done;
            ticker_.stop();
            watchdog_.stop();
            window_->close();
            break;
        case Done:
            break;
        }
    }

    void findWindow() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<QMainWindow *>(widget);
            if (window == nullptr || window->objectName() != QLatin1String("mainWindow") || !window->isVisible() ||
                window->windowHandle() == nullptr || !window->windowHandle()->isExposed()) {
                continue;
            }
            auto *dock = window->findChild<QDockWidget *>(QStringLiteral("deviceDetectorDw"));
            if (dock == nullptr) {
                return fail("no connection dock");
            }
            window_ = window;
            box_ = dock->findChild<QComboBox *>();
            button_ = dock->findChild<QPushButton *>();
            if (box_ == nullptr || button_ == nullptr) {
                return fail("no device box or connect button");
            }
            step_ = WaitForDevice;
        }
    }

    // Clicks the dock's button from a posted call, not from the ticker's own
    // timer event: a timer does not fire again while its event is handled, and
    // the ticker must keep running in the event loop of a window the click
    // may open. `shows` checks the window afterwards.
    void clickButton(Step_t during, Step_t next, const std::function<bool()> &shows, const char *what) {
        step_ = during;
        QMetaObject::invokeMethod(
            this,
            [this, during, next, shows, what] {
                QTest::mouseClick(button_, Qt::LeftButton);
                if (step_ != during) {
                    return; // failed inside
                }
                if (!shows()) {
                    return fail(QStringLiteral("the window does not show the %1").arg(QLatin1String(what)));
                }
                step_ = next;
            },
            Qt::QueuedConnection);
    }

    void connectDevice() {
        clickButton(
            Connecting, Settle,
            [this] {
                return button_->isChecked() && button_->text() == QLatin1String("Disconnect") && !box_->isEnabled();
            },
            "connection");
    }

    void takeScreenshot() {
        const QPixmap shot = window_->screen()->grabWindow(window_->winId());
        if (shot.isNull() || !shot.save(screenshot_, "PNG")) {
            return fail("cannot take or save the screenshot " + screenshot_);
        }
        step_ = Disconnect;
    }

    void disconnectDevice() {
        clickButton(
            Disconnecting, Close,
            [this] {
                return !button_->isChecked() && button_->text() == QLatin1String("Connect") && box_->isEnabled();
            },
            "disconnection");
    }

    // A modal window during the run is an error box: report and close it.
    void refuseModal(const char *during) {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        const auto *box = qobject_cast<QMessageBox *>(modal);
        fail(QStringLiteral("a window opened during %1: %2")
                 .arg(QLatin1String(during), box != nullptr ? box->text() : modal->windowTitle()));
        modal->close();
    }

    void fail(const QString &why) {
        std::fprintf(stderr, "smoke: %s\n", why.toLocal8Bit().constData());
        step_ = Done;
        ticker_.stop();
        watchdog_.stop();
        QCoreApplication::exit(3);
    }

    const QString device_;
    const QString screenshot_;
    QTimer ticker_;
    QTimer watchdog_;
    Step_t step_ = FindWindow;
    int settleTicks_ = 0;
    QMainWindow *window_ = nullptr;
    QComboBox *box_ = nullptr;
    QPushButton *button_ = nullptr;
};

void installSmokeDriver() {
    const QString screenshot = qEnvironmentVariable("VEXA4_SMOKE_SCREENSHOT");
    if (screenshot.isEmpty()) {
        return;
    }
    new SmokeDriver(qEnvironmentVariable("VEXA4_SMOKE_DEVICE"), screenshot);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installSmokeDriver)
