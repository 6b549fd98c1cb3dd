#include "app/windowfit.h"
#include "app/windowfit_docksize.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QStyle>

#include <algorithm>

namespace windowfit {

namespace {

// Distance between floating docks opened one after the other.
constexpr int cascadeStep = 24;
// Room left between floating docks placed side by side.
constexpr int gap = 4;

// The height of the title a floating dock draws itself above its content
// (none where the window system draws it): measured where the dock is laid
// out, else as its layout makes it.
int ownTitleHeight(const QDockWidget &dock) {
    const QWidget *content = dock.widget();
    if (content != nullptr && dock.isVisible() && content->geometry().top() > 0) {
        return content->geometry().top();
    }
    if (dock.titleBarWidget() != nullptr) {
        return dock.titleBarWidget()->sizeHint().height();
    }
    const QStyle *style = dock.style();
    const int margin = style->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, &dock);
    const int frame = style->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, &dock);
    const int button = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &dock) + 4;
    return frame + std::max(dock.fontMetrics().height() + 2 * margin, button + 2);
}

// The floating docks of the window that are shown, but `dock`, in the order
// they were opened as far as it is known: the one `placement` notes as
// opened last comes last.
QList<QDockWidget *> shownFloating(const QWidget &window, const QDockWidget *dock, const Placement_t &placement) {
    QList<QDockWidget *> shown;
    QDockWidget *last = nullptr;
    for (QDockWidget *other : window.findChildren<QDockWidget *>()) {
        if (other == dock || !other->isFloating() || !other->isVisible()) {
            continue;
        }
        if (other == placement.last) {
            last = other;
        } else {
            shown << other;
        }
    }
    if (last != nullptr) {
        shown << last;
    }
    return shown;
}

// The part of `screen` floating docks may cover: the window's plots, where
// the window shows them: the docks docked around them stay in view and in
// reach. Else the window below its menu bar, else the screen.
QRect floatingRoom(const QWidget &window, const QRect &screen) {
    QRect room = screen;
    const auto *mainWindow = qobject_cast<const QMainWindow *>(&window);
    const QWidget *menus = mainWindow != nullptr ? mainWindow->menuWidget() : nullptr;
    if (window.isVisible()) {
        room = window.frameGeometry().intersected(screen);
        if (menus != nullptr && menus->isVisible()) {
            room.setTop(std::clamp(menus->mapToGlobal(QPoint(0, menus->height())).y(), room.top(), room.bottom()));
        }
    }
    const QWidget *centre = mainWindow != nullptr ? mainWindow->centralWidget() : nullptr;
    if (window.isVisible() && centre != nullptr && centre->isVisible()) {
        const QRect plots = QRect(centre->mapToGlobal(QPoint(0, 0)), centre->size()).intersected(screen);
        if (plots.width() > 2 * cascadeStep && plots.height() > 2 * cascadeStep) {
            room = plots;
        }
    }
    return room;
}

// Whether the window's room for floating docks is wide enough for a dock of
// `width` (its client) to show its content whole, with a gap each side.
bool roomForWidth(const QDockWidget &dock, const QWidget &window, int width) {
    const QMargins margins = frameMargins(dock);
    const QRect room = floatingRoom(window, availableGeometry(window));
    return width + margins.left() + margins.right() <= room.width() - 2 * gap;
}

// Whether that room is tall enough for a dock of `height` (its client), with
// a gap above and below.
bool roomForHeight(const QDockWidget &dock, const QWidget &window, int height) {
    const QMargins margins = frameMargins(dock);
    const QRect room = floatingRoom(window, availableGeometry(window));
    return height + margins.top() + margins.bottom() <= room.height() - 2 * gap;
}

} // namespace

QRect titleBar(const QRect &frame, int title) {
    return QRect(frame.topLeft(), QSize(frame.width(), std::clamp(title, 1, std::max(frame.height(), 1))));
}

QRect freeFrame(const FrameSizes_t &sizes, const QList<QRect> &taken, const QList<QRect> &clear, const QRect &room,
                int title) {
    // A step of at least a title bar: a dock cascaded from another leaves
    // its title bar in view.
    const int step = std::max(cascadeStep, title + gap);
    // Every size fits the room with a gap all round, so that no frame lies
    // at the room's origin, which may be the screen's.
    const QSize most = room.size() - QSize(2 * gap, 2 * gap);
    const QSize least = sizes.least.boundedTo(most);
    const QSize stacked = (sizes.stacked.isEmpty() ? least : sizes.stacked.boundedTo(least));
    const QSize shows = sizes.shows.boundedTo(most).expandedTo(least);
    const QSize wanted = sizes.wanted.boundedTo(most).expandedTo(shows);
    QList<QRect> bars;
    for (const QRect &rect : taken) {
        bars << titleBar(rect, title);
    }
    // The first place of `size` inside the room, row after row from its top
    // left corner, whose frame, `margin` pixels larger all round, meets none
    // of `avoid` nor of `clear`. The candidates are the room's corners and
    // those next to the frames already there, beside them, below them and
    // just below their title bars.
    QList<int> xs{room.left() + gap};
    QList<int> ys{room.top() + gap};
    for (const QRect &rect : taken + clear) {
        xs << rect.left() << rect.right() + 1 + gap;
        ys << rect.top() + title << rect.bottom() + 1 + gap;
    }
    const auto firstFree = [&](const QSize &size, const QList<QRect> &avoid, int margin, QRect &place,
                               const QList<int> &moreLefts = {}) {
        QList<int> lefts = xs + moreLefts;
        QList<int> tops = ys;
        lefts << room.right() + 1 - gap - size.width();
        tops << room.bottom() + 1 - gap - size.height();
        for (const QRect &rect : taken + clear) {
            lefts << rect.left() - gap - size.width();
            tops << rect.top() - gap - size.height();
        }
        std::sort(lefts.begin(), lefts.end());
        std::sort(tops.begin(), tops.end());
        for (int y : tops) {
            for (int x : lefts) {
                const QRect candidate(QPoint(x, y), size);
                if (!room.contains(candidate) || candidate.topLeft() == QPoint(0, 0)) {
                    continue;
                }
                const QRect around = candidate.adjusted(-margin, -margin, margin, margin);
                const auto meets = [&around](const QRect &rect) { return rect.intersects(around); };
                if (std::none_of(avoid.begin(), avoid.end(), meets) &&
                    std::none_of(clear.begin(), clear.end(), meets)) {
                    place = candidate;
                    return true;
                }
            }
        }
        return false;
    };
    // In order: covering no dock at all, at the size it asks for, else at
    // the size that shows its controls, else at its least size grown as far
    // as the place is free (its content scrolls); else covering no title bar (just below those of the docks it
    // covers), at the size that shows its controls, else at its least size.
    QRect found;
    if (firstFree(wanted, taken, gap - 1, found) || firstFree(shows, taken, gap - 1, found)) {
        return found;
    }
    if (firstFree(least, taken, gap - 1, found)) {
        // As much of its content as that free place holds.
        QRect largest = found;
        for (int width = shows.width(); width > least.width(); width -= cascadeStep / 3) {
            for (int height = shows.height(); height > least.height(); height -= cascadeStep / 3) {
                const QRect grown(found.topLeft(), QSize(width, height));
                const QRect around = grown.adjusted(1 - gap, 1 - gap, gap - 1, gap - 1);
                const auto meets = [&around](const QRect &rect) { return rect.intersects(around); };
                if (width * height > largest.width() * largest.height() && room.contains(grown) &&
                    std::none_of(taken.begin(), taken.end(), meets) &&
                    std::none_of(clear.begin(), clear.end(), meets)) {
                    largest = grown;
                }
            }
        }
        return largest;
    }
    // Else in a column of title bars: the room split into as many columns
    // as its least width allows, at the width of a column (no wider than
    // the size that shows its controls), just below the title bars already
    // there; as tall as shows its controls where that covers no title bar,
    // else as tall as it may be, down to the least it may be there.
    const int columns = std::max(1, most.width() / std::max(stacked.width(), 1));
    const int pitch = most.width() / columns;
    const QSize column(std::clamp(pitch - gap, stacked.width(), shows.width()), stacked.height());
    QList<int> columnLefts;
    for (int k = 0; k < columns; ++k) {
        columnLefts << room.left() + gap + k * pitch;
    }
    if (firstFree(column, bars, 0, found, columnLefts)) {
        for (int height = shows.height(); height > found.height(); --height) {
            const QRect grown(found.topLeft(), QSize(found.width(), height));
            const auto meets = [&grown](const QRect &rect) { return rect.intersects(grown); };
            if (room.contains(grown) && std::none_of(bars.begin(), bars.end(), meets) &&
                std::none_of(clear.begin(), clear.end(), meets)) {
                return grown;
            }
        }
        return found;
    }
    if (firstFree(stacked, bars, 0, found)) {
        return found;
    }
    // No free place: cascaded from the dock opened last, smaller where the
    // room ends sooner, starting again at the top or the left of the room
    // where even its least size does not fit there.
    QPoint corner = taken.isEmpty() ? room.topLeft() + QPoint(gap, gap) : taken.last().topLeft() + QPoint(step, step);
    const QSize left(room.right() - corner.x() + 1, room.bottom() - corner.y() + 1);
    if (left.width() < stacked.width()) {
        corner.setX(room.left() + gap);
    }
    QSize fits(room.right() - corner.x() + 1, room.bottom() - corner.y() + 1);
    if (left.height() < stacked.height()) {
        corner.setY(room.top() + gap);
        fits.setHeight(room.bottom() - corner.y() + 1);
        // From the top, it ends above the title bar of the last one where
        // its least size fits there.
        const int above = taken.isEmpty() ? 0 : taken.last().top() - gap - corner.y();
        if (above >= stacked.height()) {
            fits.setHeight(std::min(fits.height(), above));
        }
    }
    QRect placed = inside(QRect(corner, shows.boundedTo(fits).expandedTo(stacked)), room);
    if (placed.topLeft() == QPoint(0, 0)) {
        placed.moveTopLeft(QPoint(step, step));
    }
    return placed;
}

void placeFloating(QDockWidget *dock, const QWidget &window, Placement_t &placement) {
    // The frame the window system adds to a floating dock: the dock's own
    // once shown, else that of another floating dock already shown (none on
    // a display without a window manager).
    QMargins margins = frameMargins(*dock);
    const QList<QDockWidget *> others = shownFloating(window, dock, placement);
    QList<QRect> taken;
    // The title bars to leave in view are those of the docks shown, as
    // they are laid out; the dock's own, not laid out yet, only where no
    // other is shown (its estimate may exceed what the layout makes).
    int title = others.isEmpty() ? ownTitleHeight(*dock) : 0;
    for (const QDockWidget *other : others) {
        taken << other->frameGeometry();
        if (margins.isNull()) {
            margins = frameMargins(*other);
        }
        title = std::max(title, ownTitleHeight(*other));
    }
    title += margins.top();
    const QRect screen = availableGeometry(window);
    // Where the dock's client may lie so that its frame stays on the screen.
    const QRect area = screen.marginsRemoved(margins);
    const QRect room = floatingRoom(window, screen);
    QList<QRect> clear;
    for (const QPointer<QWidget> &widget : placement.keepClear) {
        if (widget != nullptr && widget->isVisible() && widget != dock) {
            clear << QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        }
    }
    // No larger than two thirds of the room unless its controls need more.
    // Wherever it opens, where it covers no other, in a column of title bars
    // or cascaded, it shows its content's whole least size (a panel's plot
    // and every control) as far as the room holds it.
    const QSize least = controlsSize(*dock).expandedTo(dock->minimumSize());
    const QSize wanted = dock->sizeHint().boundedTo(room.size() * 2 / 3).expandedTo(least);
    const FrameSizes_t sizes{wanted.grownBy(margins), least.grownBy(margins), least.grownBy(margins)};
    const QRect frame = freeFrame(sizes, taken, clear, room, title);
    dock->setGeometry(inside(frame.marginsRemoved(margins), area));
    placement.last = dock;
}

bool keepsItsPlace(const QDockWidget &dock, const QWidget &window, bool panel) {
    if (!usableFloatingRect(dock.geometry())) {
        return false;
    }
    const int whole = panel ? wholeContentWidth(dock, dock.height()) : 0;
    if (dock.width() < whole && roomForWidth(dock, window, whole)) {
        return false;
    }
    const int tall = panel ? controlsSize(dock).height() : 0;
    if (dock.height() < tall && roomForHeight(dock, window, tall)) {
        return false;
    }
    const QMargins margins = frameMargins(dock);
    const QRect frame = dock.geometry().marginsAdded(margins);
    Placement_t none;
    for (const QDockWidget *other : shownFloating(window, &dock, none)) {
        const int title = std::max(ownTitleHeight(dock), ownTitleHeight(*other)) + frameMargins(*other).top();
        if (frame.intersects(titleBar(other->frameGeometry(), title))) {
            return false;
        }
    }
    return true;
}

QRect movedOnScreen(const QRect &rect, const QMargins &margins) {
    if (!rect.isValid() || rect.topLeft() == QPoint(0, 0)) {
        return rect;
    }
    QScreen *screen = QGuiApplication::screenAt(rect.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return rect;
    }
    const QRect area = screen->availableGeometry().marginsRemoved(margins);
    if (rect.width() > area.width() || rect.height() > area.height()) {
        return rect;
    }
    return inside(rect, area);
}

void restoreFloating(QDockWidget *dock, const QWidget &window, Placement_t &placement, bool panel) {
    if (!dock->isFloating()) {
        return;
    }
    const QString key = geometryKey(dock->objectName());
    QSettings settings;
    if (settings.contains(key)) {
        // The window state holds the same rectangle, perhaps pulled onto the
        // screen by the window system. Partly off the screen, it comes back
        // at its size, moved inside; where it does not fit, the dock is
        // placed as new.
        const QRect stored = movedOnScreen(settings.value(key).toRect(), frameMargins(*dock));
        if (!usableFloatingRect(stored)) {
            placeFloating(dock, window, placement);
            return;
        }
        dock->setGeometry(stored);
    }
    if (keepsItsPlace(*dock, window, panel)) {
        placement.last = dock;
    } else {
        placeFloating(dock, window, placement);
    }
}

} // namespace windowfit
