#include "widgets/timerdisplay.h"

#include <QTimer>

#include <algorithm>

TimerDisplay::TimerDisplay(QWidget *parent, QString format) : LcdDisplay(parent), format_(std::move(format)) {
    const int digits = format_.size() - format_.count(QLatin1Char('.'));
    setFixedHeight(25);
    setFixedWidth(16 * digits);
    setDigitCount(digits);
    display(QTime(0, 0, 0).toString(format_));

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &TimerDisplay::onUpdateTimer);
}

TimerDisplay::~TimerDisplay() {
    timer_->stop();
    delete timer_;
}

bool TimerDisplay::isCounting() const {
    return timer_->isActive();
}

void TimerDisplay::onStartTimer(bool ascending, QTime startTime) {
    ascending_ = ascending;
    time_ = startTime;
    paused_ = false;
    showTime();
    startRepeating();
}

void TimerDisplay::onRestartTimer() {
    if (timer_->isActive()) {
        return;
    }
    if (paused_) {
        paused_ = false;
        // Complete the interrupted second first; onUpdateTimer then goes on
        // with whole seconds.
        timer_->setSingleShot(true);
        timer_->start(remaining_);
        return;
    }
    time_ = QTime(0, 0, 0);
    ascending_ = true;
    paused_ = false;
    showTime();
    startRepeating();
}

void TimerDisplay::onStopTimer(bool pauseFlag) {
    if (timer_->isActive()) {
        paused_ = pauseFlag;
        // A coarse timer may report a little more than its interval.
        remaining_ = std::clamp(timer_->remainingTime(), 0, 1000);
        timer_->stop();
    } else {
        // A stop without pause cancels a pending resume.
        paused_ = paused_ && pauseFlag;
    }
}

void TimerDisplay::onUpdateTimer() {
    // Time-of-day arithmetic: counting down past zero wraps to 23:59:59.
    time_ = time_.addSecs(ascending_ ? 1 : -1);
    showTime();
    if (!timer_->isActive()) {
        startRepeating();
    }
}

void TimerDisplay::showTime() {
    display(time_.toString(format_));
}

void TimerDisplay::startRepeating() {
    timer_->setSingleShot(false);
    timer_->start(1000);
}
