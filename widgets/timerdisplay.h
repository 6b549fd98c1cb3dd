#ifndef VX4_APP_WIDGETS_TIMERDISPLAY_H
#define VX4_APP_WIDGETS_TIMERDISPLAY_H

#include "widgets/lcddisplay.h"

#include <QString>
#include <QTime>

class QTimer;

// An LcdDisplay that counts whole seconds up or down, shown in a QTime format
// with "." as separator ("mm.ss", "hh.mm.ss"). A pause keeps the part of the
// second already elapsed, so a resumed count completes that second first.
class TimerDisplay : public LcdDisplay {
    Q_OBJECT

public:
    explicit TimerDisplay(QWidget *parent = nullptr, QString format = "mm.ss");
    ~TimerDisplay() override;

    // True while it counts: started, and neither stopped nor paused since.
    bool isCounting() const;

public slots:
    void onStartTimer(bool ascending = true, QTime startTime = QTime(0, 0, 0));
    // Resumes a paused count; otherwise, when not running, counts up from zero.
    void onRestartTimer();
    // Stops; with pauseFlag the next onRestartTimer resumes where it stopped.
    void onStopTimer(bool pauseFlag = false);

private slots:
    void onUpdateTimer();

private:
    void showTime();
    void startRepeating();

    QString format_;
    QTimer *timer_;
    bool ascending_ = true;
    QTime time_;
    int remaining_ = 1000;
    bool paused_ = false;
};

#endif
