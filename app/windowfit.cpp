#include "app/windowfit.h"
#include "app/windowfit_docksize.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace windowfit {

namespace {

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

} // namespace

QRect inside(QRect rect, const QRect &area) {
    rect.setWidth(std::min(rect.width(), area.width()));
    rect.setHeight(std::min(rect.height(), area.height()));
    rect.moveLeft(std::clamp(rect.left(), area.left(), area.right() - rect.width() + 1));
    rect.moveTop(std::clamp(rect.top(), area.top(), area.bottom() - rect.height() + 1));
    return rect;
}

QMargins frameMargins(const QWidget &widget) {
    const QRect frame = widget.frameGeometry();
    const QRect client = widget.geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

QSize controlsSize(const QDockWidget &dock) {
    const auto *scroll = dynamic_cast<const DockScrollArea *>(dock.widget());
    if (scroll == nullptr || scroll->widget() == nullptr) {
        return dock.minimumSizeHint();
    }
    const QSize hidden = scroll->contentMinimum() - scroll->minimumSizeHint();
    return dock.minimumSizeHint() + hidden.expandedTo(QSize(0, 0));
}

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

namespace {

// Whether the window system is asked where `widget` is shown.
bool askable(const QWidget &widget) {
    return QGuiApplication::platformName() == QLatin1String("xcb") && widget.isWindow() &&
           widget.windowHandle() != nullptr && widget.isVisible();
}

// Where `widget` is shown, asked through `connection`; Qt's rectangle where
// the window system cannot tell.
QRect shownThrough(xcb_connection_t *connection, const QWidget &widget) {
    QRect shown = widget.geometry();
    const auto id = static_cast<xcb_window_t>(widget.winId());
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (geometry != nullptr) {
        xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr);
        if (place != nullptr) {
            shown = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        }
        std::free(place);
    }
    std::free(geometry);
    return shown;
}

// A connection of its own to the window system, for the asks of one save:
// made at the first ask, closed however its user returns.
class AskConnection {
public:
    AskConnection() = default;
    ~AskConnection() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }
    AskConnection(const AskConnection &) = delete;
    AskConnection &operator=(const AskConnection &) = delete;

    // Null when the window system cannot be reached.
    xcb_connection_t *get() {
        if (connection_ == nullptr) {
            connection_ = xcb_connect(nullptr, nullptr);
        }
        return xcb_connection_has_error(connection_) == 0 ? connection_ : nullptr;
    }

private:
    xcb_connection_t *connection_ = nullptr;
};

} // namespace

void takeShownPlaces(QMainWindow &window) {
    AskConnection connection;
    for (QDockWidget *dock : window.findChildren<QDockWidget *>()) {
        if (!dock->isFloating() || !askable(*dock)) {
            continue;
        }
        xcb_connection_t *asked = connection.get();
        if (asked == nullptr) {
            return;
        }
        const QRect shown = shownThrough(asked, *dock);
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
