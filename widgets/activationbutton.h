#ifndef VX4_APP_WIDGETS_ACTIVATIONBUTTON_H
#define VX4_APP_WIDGETS_ACTIVATIONBUTTON_H

#include <QLabel>
#include <QPixmap>

// An on/off switch drawn as an image, 20 pixels high. Any mouse press
// toggles it and emits clicked(new state).
class ActivationButton : public QLabel {
    Q_OBJECT

public:
    explicit ActivationButton(QWidget *parent = nullptr);

signals:
    void clicked(bool checked);

public slots:
    // Toggles, as a mouse press does.
    void click();
    // Sets the state and emits clicked(flag), even when the state is unchanged.
    void click(bool flag);
    // Sets the state without emitting anything.
    void setChecked(bool flag);
    bool isChecked() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void showState();

    bool checked_ = false;
    QPixmap onImage_;
    QPixmap offImage_;
};

#endif
