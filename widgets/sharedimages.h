#ifndef VX4_WIDGETS_SHAREDIMAGES_H
#define VX4_WIDGETS_SHAREDIMAGES_H

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vx4 {

// The compiled-in images (":/imgs/…"), each decoded once and then shared by
// every widget that shows it: a panel made per channel would otherwise decode
// the same PNG files again for every channel. The results are implicitly
// shared Qt values; the cache lives as long as the program. GUI thread only.

// The image at `path` as an icon.
QIcon sharedIcon(const QString &path);
// The image at `path`, scaled smoothly to `height` pixels (its own size for
// 0 or less).
QPixmap sharedPixmap(const QString &path, int height = 0);

} // namespace vx4

#endif
