#ifndef VX4_CONTROLS_PULSEKEYPRESSMANAGERS_H
#define VX4_CONTROLS_PULSEKEYPRESSMANAGERS_H

#include <QObject>

class QPushButton;

// Event filters of a pulse's spin boxes: Return (main keyboard) or Enter
// (keypad) clicks the pulse button. The box first takes over the text typed
// so far, so the pulse carries the value the box shows; the key then still
// reaches the box.
class InsertionPulseKeyPressManager : public QObject {
    Q_OBJECT

public:
    explicit InsertionPulseKeyPressManager(QPushButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *button_;
};

class ReferencePulseKeyPressManager : public QObject {
    Q_OBJECT

public:
    explicit ReferencePulseKeyPressManager(QPushButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *button_;
};

#endif
