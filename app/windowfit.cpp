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
constexpr int cascadeSteps = 8;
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

} // namespace

QRect freeFrame(const QRect &frame, const QList<QRect> &taken, const QRect &over, const QRect &screen, int &cascade) {
    // A step smaller than the screen at most: even then not at its origin.
    const QSize size = frame.size().boundedTo(screen.size() - QSize(cascadeStep, cascadeStep));
    // The first free place, row after row from the window's top left corner:
    // the corners next to the frames already there are the candidates. Never
    // at the screen's origin, where an unplaced dock would sit.
    const QPoint start = over.topLeft() + QPoint(cascadeStep, cascadeStep);
    QList<int> xs{start.x()};
    QList<int> ys{start.y()};
    for (const QRect &rect : taken) {
        xs << rect.right() + 1 + gap;
        ys << rect.bottom() + 1 + gap;
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (int y : ys) {
        for (int x : xs) {
            const QRect candidate(QPoint(x, y), size);
            if (x < start.x() || y < start.y() || !over.contains(candidate) || !screen.contains(candidate)) {
                continue;
            }
            const bool free = std::none_of(taken.begin(), taken.end(), [&candidate](const QRect &rect) {
                return rect.intersects(candidate.adjusted(-gap + 1, -gap + 1, gap - 1, gap - 1));
            });
            if (free) {
                return candidate;
            }
        }
    }
    // No room left: cascaded by the top left corners, one step further for
    // each dock placed so, inside the screen.
    const int step = cascadeStep * (1 + cascade++ % cascadeSteps);
    return inside(QRect(over.topLeft() + QPoint(step, step), size), screen);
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

void placeFloating(QDockWidget *dock, const QWidget &window, int &cascade) {
    // The frame the window system adds to a floating dock: the dock's own
    // once shown, else that of another floating dock already shown (none on
    // a display without a window manager).
    QMargins margins = frameMargins(*dock);
    QList<QRect> taken;
    for (const QDockWidget *other : window.findChildren<QDockWidget *>()) {
        if (other == dock || !other->isFloating() || !other->isVisible()) {
            continue;
        }
        taken << other->frameGeometry();
        if (margins.isNull()) {
            margins = frameMargins(*other);
        }
    }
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
    const QRect frame = freeFrame(QRect(QPoint(0, 0), size).marginsAdded(margins), taken, over, screen, cascade);
    dock->setGeometry(inside(frame.marginsRemoved(margins), area));
}

void restoreFloating(QDockWidget *dock, const QWidget &window, int &cascade) {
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
        if (usableFloatingRect(stored)) {
            dock->setGeometry(stored);
        } else {
            placeFloating(dock, window, cascade);
        }
        return;
    }
    if (!usableFloatingRect(dock->geometry())) {
        placeFloating(dock, window, cascade);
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
