#ifndef VX4_ACQUISITION_CONNECTIONLOSTDIALOG_H
#define VX4_ACQUISITION_CONNECTIONLOSTDIALOG_H

#include <QDialog>

#include <memory>

class LabbookEvent;
class QLabel;
class QPushButton;
class QTimer;

// Modal window shown while the device's data stream has stopped. It offers
// "Disconnect"; when data flows again it counts down from 9 once a second
// and, one second after 0, closes itself and asks for a device reset (the
// resetDevice signal: it never calls the device itself).
class ConnectionLostDialog : public QDialog {
    Q_OBJECT

public:
    explicit ConnectionLostDialog(QWidget *parent = nullptr);
    ~ConnectionLostDialog() override;

signals:
    void disconnectDevice();
    void resetDevice();
    // Ownership of the event passes to the receiver.
    void labbookEvent(LabbookEvent *event);

public slots:
    // Shows the dialog modally when idle; the modal loop runs inside this
    // slot, so the later calls below arrive while it is still running.
    void onConnectionLost();
    void onConnectionReEstablished();

private slots:
    void onTimerTimeout();
    void onDisconnectClicked();

private:
    friend class ConnectionLostDialogTest;

    enum State_t { Idle = 0, Lost = 1, CountingDown = 2 };

    void showCountdown();
    void hideCountdown();

    int state = Idle;
    int countdown = 0;
    QLabel *countdownLabel = nullptr;
    QPushButton *disconnectButton = nullptr;
    std::unique_ptr<QTimer> countdownTimer;
};

#endif
