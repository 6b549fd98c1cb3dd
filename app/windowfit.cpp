#include "app/windowfit.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>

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
    // The dock lets go of its content before the scroll area takes it.
    dock->setWidget(nullptr);
    dock->setWidget(new DockScrollArea(content));
}

void placeFloating(QDockWidget *dock, const QWidget &window, int &cascade) {
    // The dock's own frame (the window manager's title bar, once shown) stays
    // inside the available geometry too.
    const QRect frame = dock->frameGeometry();
    const QRect client = dock->geometry();
    const QRect area =
        availableGeometry(window).adjusted(client.left() - frame.left(), client.top() - frame.top(),
                                           client.right() - frame.right(), client.bottom() - frame.bottom());
    const QRect over = window.isVisible() ? window.frameGeometry() : area;
    const QSize most = (over.size() * 2 / 3).boundedTo(area.size());
    const QSize size = dock->sizeHint().boundedTo(most).expandedTo(dock->minimumSizeHint()).boundedTo(area.size());
    const int step = cascadeStep * (cascade++ % cascadeSteps);
    QRect rect(QPoint(0, 0), size);
    rect.moveCenter(over.center() + QPoint(step, step));
    dock->setGeometry(inside(rect, area));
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

} // namespace windowfit
