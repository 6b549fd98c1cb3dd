#include "widgets/protocolimagebutton.h"

#include <QIcon>
#include <QPixmap>

ProtocolImageButton::ProtocolImageButton(QWidget *parent) : QPushButton(parent) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    setCheckable(true);
}

void ProtocolImageButton::setImage(QPixmap image) {
    if (image.width() > 250) {
        image = image.scaledToWidth(250, Qt::FastTransformation);
    }
    imageSize_ = image.size();
    setIcon(QIcon(image));
    setIconSize(imageSize_);
}

QSize ProtocolImageButton::sizeHint() const {
    return imageSize_;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
void ProtocolImageButton::enterEvent(QEnterEvent *event) {
#else
void ProtocolImageButton::enterEvent(QEvent *event) {
#endif
    QPushButton::enterEvent(event);
    reportMouse(true);
}

void ProtocolImageButton::leaveEvent(QEvent *event) {
    QPushButton::leaveEvent(event);
    reportMouse(false);
}

void ProtocolImageButton::reportMouse(bool entered) {
    if (isEnabled() && !isChecked()) {
        emit mouseOver(entered);
    }
}
