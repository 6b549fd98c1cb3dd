#ifndef VX4_APP_WINDOWFIT_DOCKSIZE_H
#define VX4_APP_WINDOWFIT_DOCKSIZE_H

#include <QDockWidget>
#include <QEvent>
#include <QMargins>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <QStyle>

#include <algorithm>

// What the window-fit files share: a dock's content that scrolls and the
// measures of a dock taken from it. GUI thread only.
namespace windowfit {

// Below this the scroll area itself does not shrink, so that a dock always
// shows a useful part of its content; the content never shrinks below its
// own minimum at all.
constexpr int legibleWidth = 160;
constexpr int legibleHeight = 96;
// A floating panel is a window of its own that the user sizes and raises
// at will: the user may make it lower, a row of its controls and its title
// (it opens at its content's least height where there is room).
constexpr int legibleFloatingHeight = 48;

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

// `rect` moved, and shrunk where it is larger, to lie inside `area`.
QRect inside(QRect rect, const QRect &area);

// The margins of the frame the window system adds around the widget's client.
QMargins frameMargins(const QWidget &widget);

// The size of a dock that shows its content whole: where the content
// scrolls, the dock's own least size grown by what the scroll area hides.
QSize controlsSize(const QDockWidget &dock);

// The least width at which a dock `height` pixels high shows its content's
// whole width (a scroll bar beside it where its height scrolls); a dock
// whose content does not scroll, its least width.
int wholeContentWidth(const QDockWidget &dock, int height);

} // namespace windowfit

#endif
