#include "widgets/ostrevinlogowidget.h"

#include "resources/resources.h"

#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSpacerItem>

OstrevinLogoWidget::OstrevinLogoWidget(QWidget *parent) : QWidget(parent) {
    vx4::initResources();
    logo_ = QPixmap(":/imgs/logo_with_name.png");

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(6);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum), 1, 0);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum), 1, 2);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding), 0, 1);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding), 2, 1);

    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    // A label's minimum size is its pixmap's; without this the logo, scaled
    // to the last width, would keep the window from becoming smaller again.
    label_->setMinimumSize(1, 1);
    grid->addWidget(label_, 1, 1);
}

void OstrevinLogoWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const int width = std::max(1, event->size().width() - 12);
    label_->setPixmap(logo_.scaledToWidth(width, Qt::SmoothTransformation));
}
