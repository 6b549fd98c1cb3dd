/*
 * Builds a fixed-size label without a parent; it belongs to the caller until a layout or parent
 * takes it.
 */
#include "analysis/helpicon.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

QLabel *helpIcon(const QString &tooltip) {
    auto *help = new QLabel;
    help->setFixedSize(26, 26);
    help->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(24, 24));
    help->setToolTip(tooltip);
    return help;
}
