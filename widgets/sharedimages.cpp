#include "widgets/sharedimages.h"

#include "resources/resources.h"

#include <QHash>
#include <QPair>

namespace vx4 {

namespace {

// Never destroyed: images must not be freed after the application object,
// and the program's end frees the memory anyway.
QHash<QString, QIcon> &iconCache() {
    static auto *cache = new QHash<QString, QIcon>;
    return *cache;
}

QHash<QPair<QString, int>, QPixmap> &pixmapCache() {
    static auto *cache = new QHash<QPair<QString, int>, QPixmap>;
    return *cache;
}

} // namespace

QIcon sharedIcon(const QString &path) {
    QHash<QString, QIcon> &cache = iconCache();
    const auto found = cache.constFind(path);
    if (found != cache.constEnd()) {
        return *found;
    }
    initResources();
    // The icon of the decoded pixmap: an icon made from a file name would
    // decode the file again for every copy made that way.
    const QIcon icon(sharedPixmap(path));
    cache.insert(path, icon);
    return icon;
}

QPixmap sharedPixmap(const QString &path, int height) {
    const int key = height > 0 ? height : 0;
    QHash<QPair<QString, int>, QPixmap> &cache = pixmapCache();
    const auto found = cache.constFind(qMakePair(path, key));
    if (found != cache.constEnd()) {
        return *found;
    }
    QPixmap pixmap;
    if (key == 0) {
        initResources();
        pixmap = QPixmap(path);
    } else {
        pixmap = sharedPixmap(path).scaledToHeight(key, Qt::SmoothTransformation);
    }
    cache.insert(qMakePair(path, key), pixmap);
    return pixmap;
}

} // namespace vx4
