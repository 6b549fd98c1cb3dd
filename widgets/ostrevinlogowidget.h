#ifndef VX4_APP_WIDGETS_OSTREVINLOGOWIDGET_H
#define VX4_APP_WIDGETS_OSTREVINLOGOWIDGET_H

#include <QPixmap>
#include <QWidget>

class QLabel;

// The maker's logo, centred and scaled to the widget's width; the main
// window's central widget while no device is connected. The logo follows the
// widget's size and never keeps the window from shrinking.
class OstrevinLogoWidget : public QWidget {
public:
    explicit OstrevinLogoWidget(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap logo_;
    QLabel *label_;
};

#endif
