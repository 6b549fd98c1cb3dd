#include "app/windowfit.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace windowfit {

namespace {

// Below this the scroll area itself does not shrink, so that a dock always
// shows a useful part of its content; the content never shrinks below its
// own minimum at all.
constexpr int legibleWidth = 160;
constexpr int legibleHeight = 96;
// A floating panel is a window of its own that the user sizes and raises
// at will: the user may make it lower, a row of its controls and its title
// (it opens at its content's least height where there is room).
constexpr int legibleFloatingHeight = 48;
// Distance between floating docks opened one after the other.
constexpr int cascadeStep = 24;
// Room left between floating docks placed side by side.
constexpr int gap = 4;

// A dock's content that scrolls when the dock is smaller than the content.
// The content keeps the least size its own layout needs, raised to the
// minimum the dock set on itself: a dock narrower than that scrolls its
// content instead of squeezing it.
class DockScrollArea : public QScrollArea {
public:
    DockScrollArea(QWidget *content, QSize own) : own_(own) {
        setObjectName(QStringLiteral("dockScrollArea"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setWidget(content);
        keepLeast();
    }

    // The content's own size: where there is room, the dock is as large as
    // it was without the scroll area.
    QSize sizeHint() const override {
        const QWidget *content = widget();
        if (content == nullptr) {
            return QScrollArea::sizeHint();
        }
        return contentMinimum().expandedTo(content->sizeHint());
    }

    QSize minimumSizeHint() const override {
        if (widget() == nullptr) {
            return QScrollArea::minimumSizeHint();
        }
        const auto *dock = qobject_cast<const QDockWidget *>(parentWidget());
        return smallestFor(dock != nullptr && dock->isFloating() ? legibleFloatingHeight : legibleHeight);
    }

    // The least size that shows `legible` pixels of the content's height
    // and a part of its width, the rest scrolling.
    QSize smallestFor(int legible) const {
        // A scroll bar takes room only where the content may scroll the
        // other way.
        const int bar = scrollBarExtent();
        const QSize content = contentMinimum();
        const bool scrollsUpAndDown = content.height() > legible;
        const bool scrollsSideways = content.width() > legibleWidth;
        return QSize(std::min(content.width(), legibleWidth) + (scrollsUpAndDown ? bar : 0),
                     std::min(content.height(), legible) + (scrollsSideways ? bar : 0));
    }

    // The least size that shows the content's whole width and `legible`
    // pixels of its height, the rest scrolling up and down.
    QSize wholeWidthFor(int legible) const {
        const QSize content = contentMinimum();
        return QSize(content.width() + (content.height() > legible ? scrollBarExtent() : 0),
                     std::min(content.height(), legible));
    }

    // The least size of the content: the size at which nothing of it
    // scrolls.
    QSize contentMinimum() const {
        const QWidget *content = widget();
        return content->minimumSizeHint().expandedTo(content->minimumSize());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The content's layout changed what it needs: the content's least
        // size follows before the layout lays it out again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            keepLeast();
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int scrollBarExtent() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }

    // The scroll area sizes its content to the viewport, but never below
    // the content's minimum size, which overrides what the content's layout
    // needs: that minimum is therefore the larger of the two.
    void keepLeast() {
        QWidget *content = widget();
        if (content == nullptr) {
            return;
        }
        const QSize least = own_.expandedTo(content->minimumSizeHint());
        if (content->minimumSize() != least) {
            content->setMinimumSize(least);
        }
    }

    // The minimum the content and its dock set before the content moved
    // into the scroll area.
    const QSize own_;
};

QRect inside(QRect rect, const QRect &area) {
    rect.setWidth(std::min(rect.width(), area.width()));
    rect.setHeight(std::min(rect.height(), area.height()));
    rect.moveLeft(std::clamp(rect.left(), area.left(), area.right() - rect.width() + 1));
    rect.moveTop(std::clamp(rect.top(), area.top(), area.bottom() - rect.height() + 1));
    return rect;
}

// Brings the frame of a window that is neither maximised nor full screen
// inside the available geometry when the window system has shown it, and
// when it leaves the maximised state. The window manager frames and places
// the window in several steps (state, then geometry), so the first move or
// resize after either is followed, and so is every other one soon after;
// later ones are the user's own. Lives as long as the window.
class FrameKeeper : public QObject {
public:
    explicit FrameKeeper(QMainWindow &window) : QObject(&window), window_(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::Expose:
            if (!shown_) {
                shown_ = true;
                arm();
            }
            follow(false);
            break;
        case QEvent::WindowStateChange:
            arm();
            follow(false);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            follow(true);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void arm() {
        since_.start();
        placed_ = false;
    }

    // From the event loop: the window state and geometry that the window
    // system reported are the widget's by then.
    void follow(bool placement) {
        const bool soon = since_.isValid() && since_.elapsed() <= followMs;
        const bool first = since_.isValid() && placement && !placed_;
        if (placement) {
            placed_ = true;
        }
        if (!soon && !first) {
            return;
        }
        QTimer::singleShot(0, this, [this] {
            if (window_.isVisible()) {
                keepFrameInside(window_);
            }
        });
    }

    static constexpr qint64 followMs = 2000;
    QMainWindow &window_;
    QElapsedTimer since_;
    bool shown_ = false;
    // A move or resize came since the window was shown or changed state.
    bool placed_ = false;
};

QMargins frameMargins(const QWidget &widget) {
    const QRect frame = widget.frameGeometry();
    const QRect client = widget.geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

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

// The size of a dock that shows its content whole: where the content
// scrolls, the dock's own least size grown by what the scroll area hides.
QSize controlsSize(const QDockWidget &dock) {
    const auto *scroll = dynamic_cast<const DockScrollArea *>(dock.widget());
    if (scroll == nullptr || scroll->widget() == nullptr) {
        return dock.minimumSizeHint();
    }
    const QSize hidden = scroll->contentMinimum() - scroll->minimumSizeHint();
    return dock.minimumSizeHint() + hidden.expandedTo(QSize(0, 0));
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

// The least width at which a dock `height` pixels high shows its content's
// whole width (a scroll bar beside it where its height scrolls); a dock
// whose content does not scroll, its least width.
int wholeContentWidth(const QDockWidget &dock, int height) {
    const int smallest = dock.minimumSizeHint().expandedTo(dock.minimumSize()).width();
    const auto *scroll = dynamic_cast<const DockScrollArea *>(dock.widget());
    if (scroll == nullptr || scroll->widget() == nullptr) {
        return smallest;
    }
    // What the dock takes around its scroll area: its frame and title.
    const QSize around = dock.minimumSizeHint() - scroll->minimumSizeHint();
    return std::max(smallest, around.width() + scroll->wholeWidthFor(height - around.height()).width());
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

namespace {

// The docks docked in the window's top area and shown.
QList<QDockWidget *> topDocks(const QMainWindow &window) {
    QList<QDockWidget *> docks;
    for (QDockWidget *dock : window.findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!dock->isFloating() && !dock->isHidden() && window.dockWidgetArea(dock) == Qt::TopDockWidgetArea) {
            docks << dock;
        }
    }
    return docks;
}

// `amount` split in proportion to `weights`, the parts adding up to it
// exactly; none larger than its weight where `amount` is no larger than
// their sum.
QList<int> proportional(int amount, const QList<int> &weights) {
    qint64 total = 0;
    for (int weight : weights) {
        total += weight;
    }
    QList<int> parts;
    qint64 before = 0;
    qint64 sum = 0;
    for (int weight : weights) {
        sum += weight;
        const qint64 upTo = total > 0 ? qint64(amount) * sum / total : 0;
        parts << int(upTo - before);
        before = upTo;
    }
    return parts;
}

// The sizes `sizes` of docks side by side (adding up to the room they
// share) with the room some have beyond `keep` moved to those below `need`,
// in proportion to what each has beyond it or lacks. Where the room holds
// every need, each then has it; where it does not, none keeps room beyond
// its `keep` while another lacks some.
QList<int> movedToLacking(QList<int> sizes, const QList<int> &keep, const QList<int> &need) {
    QList<int> spare;
    QList<int> lacking;
    int spared = 0;
    int lacked = 0;
    for (int k = 0; k < sizes.size(); ++k) {
        spare << std::max(0, sizes[k] - keep[k]);
        lacking << std::max(0, need[k] - sizes[k]);
        spared += spare.last();
        lacked += lacking.last();
    }
    const int moved = std::min(spared, lacked);
    if (moved <= 0) {
        return sizes;
    }
    const QList<int> given = proportional(moved, spare);
    const QList<int> taken = proportional(moved, lacking);
    for (int k = 0; k < sizes.size(); ++k) {
        sizes[k] += taken[k] - given[k];
    }
    return sizes;
}

// The widths `widths` of the top docks `docks` (adding up to the room they
// share) with the room some have beyond the width that shows their content
// whole moved to those that `widen` names and that are narrower than that
// (movedToLacking). Where the room holds every content, each of those then
// shows its content whole; where it does not, none keeps room beyond its
// content while one of those lacks some.
QList<int> showingContents(const QList<QDockWidget *> &docks, const QList<int> &widths, const QList<bool> &widen) {
    QList<int> whole;
    QList<int> need;
    for (int k = 0; k < docks.size(); ++k) {
        whole << wholeContentWidth(*docks[k], docks[k]->height());
        need << (widen[k] ? whole.last() : 0);
    }
    return movedToLacking(widths, whole, need);
}

// The least size a docked dock may take.
QSize leastDocked(const QDockWidget &dock) {
    return dock.minimumSizeHint().expandedTo(dock.minimumSize());
}

// The height of a docked dock, as laid out, that shows its content's whole
// least height (no lower than the dock may be).
int contentHeight(const QDockWidget &dock) {
    const auto *scroll = dynamic_cast<const DockScrollArea *>(dock.widget());
    if (scroll == nullptr || scroll->widget() == nullptr) {
        return std::max(controlsSize(dock).height(), leastDocked(dock).height());
    }
    // Its title and frame as laid out: a minimum the dock sets on itself
    // may hide them from its least size.
    const int around = dock.height() - scroll->height();
    return std::max(around + scroll->contentMinimum().height(), leastDocked(dock).height());
}

// The height a docked dock, as laid out, takes to show its content at the
// size the content asks for.
int contentWanted(const QDockWidget &dock) {
    const auto *scroll = dynamic_cast<const DockScrollArea *>(dock.widget());
    if (scroll == nullptr || scroll->widget() == nullptr) {
        return dock.sizeHint().height();
    }
    return dock.height() - scroll->height() + scroll->widget()->sizeHint().height();
}

// The least width at which a docked dock, as laid out, `height` pixels high
// shows its content's whole width (a scroll bar beside it where its height
// scrolls).
int contentWidth(const QDockWidget &dock, int height) {
    const auto *scroll = dynamic_cast<const DockScrollArea *>(dock.widget());
    if (scroll == nullptr || scroll->widget() == nullptr) {
        return wholeContentWidth(dock, height);
    }
    const QSize around = dock.size() - scroll->size();
    return std::max(around.width() + scroll->wholeWidthFor(height - around.height()).width(),
                    leastDocked(dock).width());
}

// The height the tab bar of a dock's tab group adds to the dock in its
// column; none for a dock without tabs.
int tabBarHeight(QMainWindow &window, QDockWidget *dock) {
    if (window.tabifiedDockWidgets(dock).isEmpty()) {
        return 0;
    }
    // The window's tab bars know each tab's dock by its address.
    const auto id = reinterpret_cast<quintptr>(dock);
    for (const QTabBar *bar : window.findChildren<QTabBar *>(QString(), Qt::FindDirectChildrenOnly)) {
        for (int k = 0; bar->isVisible() && k < bar->count(); ++k) {
            if (bar->tabData(k).value<quintptr>() == id) {
                return bar->height();
            }
        }
    }
    return 0;
}

// The docks of the window's `area` shown in front (of a tab group, the one
// whose tab is current, which lies in the window), column by column (by
// their left edge), each column from the top down.
QList<QList<QDockWidget *>> sideColumns(const QMainWindow &window, Qt::DockWidgetArea area) {
    QList<QDockWidget *> docks;
    for (QDockWidget *dock : window.findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!dock->isFloating() && !dock->isHidden() && window.dockWidgetArea(dock) == area &&
            window.rect().intersects(dock->geometry())) {
            docks << dock;
        }
    }
    std::sort(docks.begin(), docks.end(), [](const QDockWidget *a, const QDockWidget *b) {
        return a->x() != b->x() ? a->x() < b->x() : a->y() < b->y();
    });
    QList<QList<QDockWidget *>> columns;
    for (QDockWidget *dock : docks) {
        if (columns.isEmpty() || columns.last().first()->x() != dock->x()) {
            columns.append(QList<QDockWidget *>());
        }
        columns.last() << dock;
    }
    return columns;
}

// The heights of the docks of `column` (from the top down) shared as
// shareSideColumns says.
QList<int> columnHeights(const QList<QDockWidget *> &column, const QHash<const QDockWidget *, ColumnShare_t> &shares,
                         int restKept) {
    QList<int> heights;
    QList<int> needs;
    QList<int> wants;
    int room = 0;
    for (const QDockWidget *dock : column) {
        heights << dock->height();
        room += dock->height();
        needs << contentHeight(*dock);
        wants << std::max(needs.last(), contentWanted(*dock));
    }
    // The docks of Content at their contents' height, where the column has
    // room for them beside the docks of Laid; the room left to the docks of
    // Rest, else to those of Laid, else to all, in proportion to what the
    // layout gave them.
    QList<int> shared = heights;
    QList<int> rest;
    QList<int> laid;
    int left = room;
    for (int k = 0; k < column.size(); ++k) {
        const ColumnShare_t share = shares.value(column[k], ColumnShare_t::Laid);
        const bool least = share == ColumnShare_t::Content || share == ColumnShare_t::Wanted;
        shared[k] = least ? needs[k] : share == ColumnShare_t::Laid ? heights[k] : 0;
        left -= shared[k];
        rest << (share == ColumnShare_t::Rest ? heights[k] : 0);
        laid << (share == ColumnShare_t::Laid ? heights[k] : 0);
    }
    const auto none = [](const QList<int> &weights) {
        return std::all_of(weights.begin(), weights.end(), [](int weight) { return weight <= 0; });
    };
    if (left >= 0) {
        // The docks of Wanted grow towards what their contents ask for out
        // of what the docks of Rest have beyond `restKept` each.
        int rests = 0;
        for (int k = 0; k < column.size(); ++k) {
            rests += shares.value(column[k], ColumnShare_t::Laid) == ColumnShare_t::Rest ? 1 : 0;
        }
        int spare = left - restKept * rests;
        for (int k = 0; k < column.size() && spare > 0; ++k) {
            if (shares.value(column[k], ColumnShare_t::Laid) == ColumnShare_t::Wanted) {
                const int grown = std::min(spare, wants[k] - needs[k]);
                shared[k] += grown;
                left -= grown;
                spare -= grown;
            }
        }
        const QList<int> given = proportional(left, !none(rest) ? rest : !none(laid) ? laid : heights);
        for (int k = 0; k < column.size(); ++k) {
            shared[k] += given[k];
        }
        heights = shared;
    }
    return movedToLacking(heights, needs, needs);
}

// Follows the docks of a first layout of the top area: when the content of
// one of them comes to need more width than the dock has while the dock
// showed all of its content before (a panel that shows its controls in
// place of a hint), it takes that width from the room the others have
// beyond their contents (showingContents). A dock the user made narrower
// than its content keeps scrolling. Ends with the docks it follows.
class TopAreaFollower : public QObject {
public:
    TopAreaFollower(QMainWindow &window, const QList<QDockWidget *> &docks) : QObject(&window), window_(window) {
        setObjectName(name());
        for (QDockWidget *dock : docks) {
            auto *scroll = dynamic_cast<DockScrollArea *>(dock->widget());
            if (scroll == nullptr || scroll->widget() == nullptr) {
                continue;
            }
            followed_ << Followed_t{dock, dock, wholeContentWidth(*dock, dock->height())};
            scroll->widget()->installEventFilter(this);
            connect(dock, &QObject::destroyed, this, [this](QObject *gone) {
                followed_.erase(std::remove_if(followed_.begin(), followed_.end(),
                                               [gone](const Followed_t &followed) {
                                                   // The dock is a mere QObject by now: compared as one.
                                                   return followed.object == gone || followed.dock.isNull();
                                               }),
                                followed_.end());
                if (followed_.isEmpty()) {
                    deleteLater();
                }
            });
        }
    }

    static QString name() { return QStringLiteral("topAreaFollower"); }

    bool eventFilter(QObject *watched, QEvent *event) override {
        // The content's layout changed what it needs: once it is laid out
        // again, its dock may need more room.
        if (event->type() == QEvent::LayoutRequest && !pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] { follow(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Followed_t {
        QPointer<QDockWidget> dock;
        // The same object, to know it while it is destroyed.
        const QObject *object = nullptr;
        // The width that showed its content whole when last looked at.
        int whole = 0;
    };

    void follow() {
        pending_ = false;
        const QList<QDockWidget *> docks = topDocks(window_);
        QList<int> widths;
        QList<bool> widen;
        bool grown = false;
        for (QDockWidget *dock : docks) {
            widths << dock->width();
            widen << false;
            for (Followed_t &followed : followed_) {
                if (followed.dock != dock) {
                    continue;
                }
                const int whole = wholeContentWidth(*dock, dock->height());
                widen.last() = whole > dock->width() && dock->width() >= followed.whole;
                grown = grown || widen.last();
                followed.whole = whole;
            }
        }
        if (grown) {
            window_.resizeDocks(docks, showingContents(docks, widths, widen), Qt::Horizontal);
        }
    }

    QMainWindow &window_;
    QList<Followed_t> followed_;
    bool pending_ = false;
};

} // namespace

QString geometryKey(const QString &objectName) {
    return QStringLiteral("Preferences/UI/") + objectName + QStringLiteral("/geometry");
}

QRect availableGeometry(const QWidget &widget) {
    const QRect frame = widget.frameGeometry();
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool usableFloatingRect(const QRect &rect) {
    if (!rect.isValid() || rect.topLeft() == QPoint(0, 0)) {
        return false;
    }
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&rect](const QScreen *screen) { return screen->availableGeometry().contains(rect); });
}

void makeScrollable(QDockWidget *dock) {
    QWidget *content = dock->widget();
    if (content == nullptr || dynamic_cast<DockScrollArea *>(content) != nullptr) {
        return;
    }
    // A minimum the dock sets on itself is its content's: the content keeps
    // it and scrolls, so that the dock may be made as small as any other.
    const QSize own = content->minimumSize().expandedTo(dock->minimumSize());
    dock->setMinimumSize(0, 0);
    // The dock lets go of its content before the scroll area takes it.
    dock->setWidget(nullptr);
    auto *scroll = new DockScrollArea(content, own);
    dock->setWidget(scroll);
    QObject::connect(dock, &QDockWidget::topLevelChanged, scroll, [scroll] { scroll->updateGeometry(); });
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

void shareTopArea(QMainWindow &window) {
    if (window.layout() != nullptr) {
        window.layout()->activate();
    }
    const QList<QDockWidget *> docks = topDocks(window);
    QList<int> wanted;
    QList<int> least;
    int room = 0;
    for (QDockWidget *dock : docks) {
        wanted << dock->sizeHint().width();
        least << dock->minimumSizeHint().width();
        room += dock->width();
    }
    int asked = 0;
    for (int width : wanted) {
        asked += width;
    }
    if (docks.size() < 2 || asked <= 0) {
        return;
    }
    QList<int> widths;
    for (int k = 0; k < docks.size(); ++k) {
        widths << (asked <= room ? wanted[k] : std::max(least[k], int(qint64(wanted[k]) * room / asked)));
    }
    // Every dock narrower than its content may take room beyond the
    // others' contents.
    QList<bool> widen;
    for (int k = 0; k < docks.size(); ++k) {
        widen << true;
    }
    widths = showingContents(docks, widths, widen);
    window.resizeDocks(docks, widths, Qt::Horizontal);
    // The docks' contents may still change what they show (a panel its
    // controls in place of a hint): this first layout follows them.
    delete window.findChild<QObject *>(TopAreaFollower::name(), Qt::FindDirectChildrenOnly);
    new TopAreaFollower(window, docks);
}

void shareSideColumns(QMainWindow &window, const QHash<const QDockWidget *, ColumnShare_t> &shares, int restKept) {
    for (Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea}) {
        if (window.layout() != nullptr) {
            window.layout()->activate();
        }
        for (const QList<QDockWidget *> &column : sideColumns(window, area)) {
            const QList<int> heights = columnHeights(column, shares, restKept);
            // A tab group's part of the column holds its tab bar as well.
            QList<int> parts;
            for (int k = 0; k < column.size(); ++k) {
                parts << heights[k] + tabBarHeight(window, column[k]);
            }
            window.resizeDocks(column, parts, Qt::Vertical);
            int width = column.first()->width();
            for (int k = 0; k < column.size(); ++k) {
                width = std::max(width, contentWidth(*column[k], heights[k]));
            }
            if (width > column.first()->width()) {
                window.resizeDocks({column.first()}, {width}, Qt::Horizontal);
            }
        }
    }
    if (window.layout() != nullptr) {
        window.layout()->activate();
    }
}

void fitToScreen(QMainWindow &window) {
    if (window.isMaximized() || window.isFullScreen()) {
        return;
    }
    const QRect area = availableGeometry(window);
    // The frame the window manager adds (none before the window shows).
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const QSize most = area.size() - frame;
    const QSize size = window.size().expandedTo(window.sizeHint()).boundedTo(most).expandedTo(window.minimumSize());
    if (size != window.size()) {
        window.resize(size);
    }
    const QRect placed = inside(QRect(window.frameGeometry().topLeft(), size + frame), area);
    if (placed.topLeft() != window.frameGeometry().topLeft()) {
        window.move(placed.topLeft());
    }
}

void keepFrameInside(QMainWindow &window) {
    if (window.isMaximized() || window.isFullScreen()) {
        return;
    }
    const QRect area = availableGeometry(window);
    const QRect frame = window.frameGeometry();
    if (area.contains(frame)) {
        return;
    }
    const QSize margins = frame.size() - window.geometry().size();
    const QSize size = window.size().boundedTo(area.size() - margins).expandedTo(window.minimumSize());
    if (size != window.size()) {
        window.resize(size);
    }
    const QRect placed = inside(QRect(frame.topLeft(), size + margins), area);
    if (placed.topLeft() != frame.topLeft()) {
        window.move(placed.topLeft());
    }
}

QRect shownGeometry(const QWidget &widget) {
    const QRect known = widget.geometry();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !widget.isWindow() ||
        widget.windowHandle() == nullptr || !widget.isVisible()) {
        return known;
    }
    // A connection of its own: asked only when a layout is saved.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    QRect shown = known;
    if (xcb_connection_has_error(connection) == 0) {
        const auto id = static_cast<xcb_window_t>(widget.winId());
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
        if (geometry != nullptr) {
            xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr);
            if (place != nullptr) {
                shown = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
            }
            std::free(place);
        }
        std::free(geometry);
    }
    xcb_disconnect(connection);
    return shown;
}

void takeShownPlaces(QMainWindow &window) {
    for (QDockWidget *dock : window.findChildren<QDockWidget *>()) {
        if (!dock->isFloating() || !dock->isVisible()) {
            continue;
        }
        const QRect shown = shownGeometry(*dock);
        if (shown.isValid() && shown != dock->geometry()) {
            dock->setGeometry(shown);
        }
    }
}

void raiseFloating(QMainWindow &window) {
    for (QDockWidget *dock : window.findChildren<QDockWidget *>()) {
        if (dock->isFloating() && dock->isVisible()) {
            dock->raise();
        }
    }
}

void showOnScreen(QMainWindow &window) {
    window.setGeometry(availableGeometry(window));
    window.showMaximized();
    if (window.windowHandle() != nullptr) {
        window.windowHandle()->installEventFilter(new FrameKeeper(window));
    }
}

} // namespace windowfit
