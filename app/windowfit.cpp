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
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace windowfit {

namespace {

// Below this the scroll area itself does not shrink, so that a dock always
// shows a useful part of its content; the content never shrinks below its
// own minimum at all.
constexpr int legibleWidth = 160;
constexpr int legibleHeight = 96;
// Distance between floating docks opened one after the other.
constexpr int cascadeStep = 24;
// Room left between floating docks placed side by side.
constexpr int gap = 4;

// A dock's content that scrolls when the dock is smaller than the content.
class DockScrollArea : public QScrollArea {
public:
    explicit DockScrollArea(QWidget *content) {
        setObjectName(QStringLiteral("dockScrollArea"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setWidget(content);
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
        // A scroll bar takes room only where the content may scroll the
        // other way.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const QSize content = contentMinimum();
        const bool scrollsUpAndDown = content.height() > legibleHeight;
        const bool scrollsSideways = content.width() > legibleWidth;
        return QSize(std::min(content.width(), legibleWidth) + (scrollsUpAndDown ? bar : 0),
                     std::min(content.height(), legibleHeight) + (scrollsSideways ? bar : 0));
    }

private:
    QSize contentMinimum() const {
        const QWidget *content = widget();
        return content->minimumSizeHint().expandedTo(content->minimumSize());
    }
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

} // namespace

QRect titleBar(const QRect &frame, int title) {
    return QRect(frame.topLeft(), QSize(frame.width(), std::clamp(title, 1, std::max(frame.height(), 1))));
}

QRect freeFrame(const QRect &frame, const QSize &least, const QList<QRect> &taken, const QList<QRect> &clear,
                const QRect &over, const QRect &room, int title) {
    // A step of at least a title bar: a dock cascaded from another leaves
    // its title bar in view.
    const int step = std::max(cascadeStep, title + gap);
    // Smaller than the room by a step at most: even then not at its origin.
    const QSize size = frame.size().boundedTo(room.size() - QSize(step, step));
    const QSize smallest = least.boundedTo(size);
    // Never at the screen's origin, where an unplaced dock would sit.
    const QPoint start = over.topLeft() + QPoint(gap, gap);
    QList<QRect> bars;
    for (const QRect &rect : taken) {
        bars << titleBar(rect, title);
    }
    // The first place of `size`, row after row inside `area` from `from`
    // (no lower than `lowest`), whose frame, `margin` pixels larger all
    // round, meets none of `avoid`. The candidates are the corners next to
    // the frames already there and just below their title bars.
    const auto firstFree = [&](const QSize &size, const QRect &area, const QPoint &from, int lowest,
                               const QList<QRect> &avoid, int margin, QRect &place) {
        QList<int> xs{from.x()};
        QList<int> ys{from.y()};
        for (const QRect &rect : taken) {
            xs << rect.left() << rect.right() + 1 + gap;
            ys << rect.top() + title << rect.bottom() + 1 + gap;
        }
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        for (int y : ys) {
            if (y < from.y() || y > lowest) {
                continue;
            }
            for (int x : xs) {
                const QRect candidate(QPoint(x, y), size);
                if (x < from.x() || !area.contains(candidate) || !room.contains(candidate) ||
                    candidate.topLeft() == QPoint(0, 0)) {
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
    QRect found;
    // Covering no dock at all: in the top row over the plots, else in the
    // top row of the room (below the window's menu bar), else below the one
    // dock shown over the plots. Lower down, or below any dock among
    // several, a dock that covers none would take the room that keeps the
    // title bars of the docks opened after it in view.
    const int roomTop = room.top() + gap;
    if (firstFree(size, over, start, start.y(), taken, gap - 1, found) ||
        firstFree(size, room, QPoint(room.left() + gap, roomTop), roomTop, taken, gap - 1, found) ||
        (taken.size() == 1 && firstFree(size, over, start, over.bottom(), taken, gap - 1, found))) {
        return found;
    }
    // Covering no title bar, just below the title bars of the docks it
    // covers, anywhere in the room, at its smallest size (the dock's content
    // scrolls): the docks opened after it find the most room so.
    if (firstFree(smallest, room, QPoint(room.left() + gap, roomTop), room.bottom(), bars, 0, found)) {
        return found;
    }
    // No free place: cascaded from the dock opened last, smaller where the
    // room ends sooner, starting again at the top or the left of the window
    // where even the smallest size does not fit.
    QPoint corner = taken.isEmpty() ? over.topLeft() + QPoint(step, step) : taken.last().topLeft() + QPoint(step, step);
    const QSize left(room.right() - corner.x() + 1, room.bottom() - corner.y() + 1);
    if (left.height() < smallest.height()) {
        corner.setY(over.top() + step);
    }
    if (left.width() < smallest.width()) {
        corner.setX(over.left() + step);
    }
    QRect placed = inside(QRect(corner, size.boundedTo(left).expandedTo(smallest)), room);
    if (placed.topLeft() == QPoint(0, 0)) {
        placed.moveTopLeft(QPoint(step, step));
    }
    return placed;
}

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
    // The dock lets go of its content before the scroll area takes it.
    dock->setWidget(nullptr);
    dock->setWidget(new DockScrollArea(content));
}

void placeFloating(QDockWidget *dock, const QWidget &window, Placement_t &placement) {
    // The frame the window system adds to a floating dock: the dock's own
    // once shown, else that of another floating dock already shown (none on
    // a display without a window manager).
    QMargins margins = frameMargins(*dock);
    const QList<QDockWidget *> others = shownFloating(window, dock, placement);
    QList<QRect> taken;
    int title = ownTitleHeight(*dock);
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
    // Over the window's centre (the plots), not over its docks, where the
    // window shows one; else over the window.
    QRect over = window.isVisible() ? window.frameGeometry().intersected(screen) : screen;
    const auto *mainWindow = qobject_cast<const QMainWindow *>(&window);
    const QWidget *centre = mainWindow != nullptr ? mainWindow->centralWidget() : nullptr;
    if (window.isVisible() && centre != nullptr && centre->isVisible()) {
        const QRect shown(centre->mapToGlobal(QPoint(0, 0)), centre->size());
        if (shown.intersected(screen).width() > 2 * cascadeStep &&
            shown.intersected(screen).height() > 2 * cascadeStep) {
            over = shown.intersected(screen);
        }
    }
    const QSize most = (over.size() * 2 / 3).boundedTo(area.size());
    const QSize size = dock->sizeHint().boundedTo(most).expandedTo(dock->minimumSizeHint()).boundedTo(area.size());
    // The menu bar stays in reach, and so do the widgets the placement keeps
    // clear.
    QRect room = screen;
    const QWidget *menus = mainWindow != nullptr ? mainWindow->menuWidget() : nullptr;
    if (window.isVisible() && menus != nullptr && menus->isVisible()) {
        room.setTop(std::clamp(menus->mapToGlobal(QPoint(0, menus->height())).y(), room.top(), over.top()));
    }
    QList<QRect> clear;
    for (const QPointer<QWidget> &widget : placement.keepClear) {
        if (widget != nullptr && widget->isVisible() && widget != dock) {
            clear << QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        }
    }
    const QSize least = dock->minimumSizeHint().expandedTo(dock->minimumSize()).grownBy(margins);
    const QRect frame =
        freeFrame(QRect(QPoint(0, 0), size).marginsAdded(margins), least, taken, clear, over, room, title);
    dock->setGeometry(inside(frame.marginsRemoved(margins), area));
    placement.last = dock;
}

bool keepsItsPlace(const QDockWidget &dock, const QWidget &window) {
    if (!usableFloatingRect(dock.geometry())) {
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

void restoreFloating(QDockWidget *dock, const QWidget &window, Placement_t &placement) {
    if (!dock->isFloating()) {
        return;
    }
    const QString key = geometryKey(dock->objectName());
    QSettings settings;
    if (settings.contains(key)) {
        // The window state holds the same rectangle, perhaps pulled onto the
        // screen by the window system: either way it is dropped when it did
        // not lie on a screen.
        const QRect stored = settings.value(key).toRect();
        if (!usableFloatingRect(stored)) {
            placeFloating(dock, window, placement);
            return;
        }
        dock->setGeometry(stored);
    }
    if (keepsItsPlace(*dock, window)) {
        placement.last = dock;
    } else {
        placeFloating(dock, window, placement);
    }
}

void shareTopArea(QMainWindow &window) {
    if (window.layout() != nullptr) {
        window.layout()->activate();
    }
    QList<QDockWidget *> docks;
    QList<int> wanted;
    QList<int> least;
    int room = 0;
    for (QDockWidget *dock : window.findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (dock->isFloating() || dock->isHidden() || window.dockWidgetArea(dock) != Qt::TopDockWidgetArea) {
            continue;
        }
        docks << dock;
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
    window.resizeDocks(docks, widths, Qt::Horizontal);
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

void showOnScreen(QMainWindow &window) {
    window.setGeometry(availableGeometry(window));
    window.showMaximized();
    if (window.windowHandle() != nullptr) {
        window.windowHandle()->installEventFilter(new FrameKeeper(window));
    }
}

} // namespace windowfit
