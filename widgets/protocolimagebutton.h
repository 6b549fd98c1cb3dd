#ifndef VX4_APP_WIDGETS_PROTOCOLIMAGEBUTTON_H
#define VX4_APP_WIDGETS_PROTOCOLIMAGEBUTTON_H

#include <QPushButton>
#include <QSize>

// A checkable button showing a protocol's picture (at most 250 pixels wide).
// Reports the mouse entering and leaving while it is enabled and unchecked.
class ProtocolImageButton : public QPushButton {
    Q_OBJECT

public:
    explicit ProtocolImageButton(QWidget *parent = nullptr);

    void setImage(QPixmap image);
    QSize sizeHint() const override;

signals:
    void mouseOver(bool entered);

protected:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    void enterEvent(QEnterEvent *event) override;
#else
    void enterEvent(QEvent *event) override;
#endif
    void leaveEvent(QEvent *event) override;

private:
    void reportMouse(bool entered);

    QSize imageSize_;
};

#endif
