// The pixmap a label shows, by value on Qt 5 and Qt 6 alike.
#ifndef VX4_TESTS_WIDGETS_SHOWNPIXMAP_H
#define VX4_TESTS_WIDGETS_SHOWNPIXMAP_H

#include <QLabel>
#include <QPixmap>

namespace vx4test {

inline QPixmap shownPixmap(const QLabel &label) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label.pixmap();
#else
    return label.pixmap(Qt::ReturnByValue);
#endif
}

} // namespace vx4test

#endif
