#pragma once

// Event filter of the live-view benchmarks: calls `painted` as each watched
// plot canvas starts a paint, so the live view's age is taken at the paint
// that shows the rows.

#include <QEvent>
#include <QObject>

#include <functional>
#include <utility>

class CanvasPaints : public QObject {
public:
    explicit CanvasPaints(std::function<void()> painted) : painted(std::move(painted)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            painted();
        }
        return false;
    }

private:
    std::function<void()> painted;
};
