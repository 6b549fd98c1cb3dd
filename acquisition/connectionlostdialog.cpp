#include "acquisition/connectionlostdialog.h"

#include "acquisition/labbookeventwrittennote.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int countdownStart = 9;
constexpr int tickMs = 1000;

QString countdownText(int seconds) {
    return QStringLiteral("Back in %1").arg(seconds);
}

} // namespace

ConnectionLostDialog::ConnectionLostDialog(QWidget *parent)
    : QDialog(parent), countdownTimer(std::make_unique<QTimer>()) {
    // A title bar and nothing else: no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Warning"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    auto *message = new QLabel(QStringLiteral("The connection is momentarily lost.\nIf the connection doesn't recover\n"
                                              "by itself shortly please click\ndisconnect, close Vexa4 and unplug the\n"
                                              "device."),
                               this);
    layout->addWidget(message);

    auto *row = new QHBoxLayout();
    auto *spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    row->addWidget(spacer);
    countdownLabel = new QLabel(QStringLiteral("Back in"), this);
    countdownLabel->hide();
    row->addWidget(countdownLabel);
    disconnectButton = new QPushButton(QStringLiteral("Disconnect"), this);
    disconnectButton->setCheckable(false);
    disconnectButton->setDefault(true);
    row->addWidget(disconnectButton);
    layout->addLayout(row);

    connect(disconnectButton, &QPushButton::clicked, this, &ConnectionLostDialog::onDisconnectClicked);

    countdownTimer->setSingleShot(false);
    countdownTimer->setInterval(tickMs);
    connect(countdownTimer.get(), &QTimer::timeout, this, &ConnectionLostDialog::onTimerTimeout);
}

ConnectionLostDialog::~ConnectionLostDialog() = default;

void ConnectionLostDialog::onConnectionLost() {
    if (state == Lost) {
        return; // the same loss, reported again
    }
    // Every loss has its labbook line, also one during the countdown.
    auto *note = new LabbookEventWrittenNote(1);
    note->note = QStringLiteral("USB connection lost");
    if (isSignalConnected(QMetaMethod::fromSignal(&ConnectionLostDialog::labbookEvent))) {
        emit labbookEvent(note);
    } else {
        delete note; // nobody would take ownership
    }
    if (state == CountingDown) {
        // The stream stopped again during the countdown: back to waiting in
        // the dialog that is still open.
        state = Lost;
        hideCountdown();
        countdownTimer->stop();
        return;
    }
    state = Lost;

    // The dialog may be deleted while its modal loop runs (the program
    // closing); nothing of it may be touched afterwards.
    QPointer<ConnectionLostDialog> alive(this);
    const int result = exec();
    if (alive && result == QDialog::Accepted) {
        emit disconnectDevice();
    }
}

void ConnectionLostDialog::onConnectionReEstablished() {
    state = CountingDown;
    countdown = countdownStart;
    showCountdown();
    countdownTimer->start();
}

void ConnectionLostDialog::onTimerTimeout() {
    if (countdown <= 0) {
        countdownTimer->stop();
        done(QDialog::Rejected); // not accepted: no disconnect follows
        hideCountdown();
        countdownLabel->setText(QStringLiteral("Back in"));
        emit resetDevice();
        state = Idle;
        return;
    }
    countdown--;
    countdownLabel->setText(countdownText(countdown));
}

// A disconnect request ends the countdown too, so no reset request can follow
// it for a device that is being disconnected.
void ConnectionLostDialog::onDisconnectClicked() {
    countdownTimer->stop();
    accept();
}

void ConnectionLostDialog::showCountdown() {
    countdownLabel->setText(countdownText(countdown));
    countdownLabel->show();
}

void ConnectionLostDialog::hideCountdown() {
    countdownLabel->hide();
}
