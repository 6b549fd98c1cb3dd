/*
 * Replaces the grip of splitter handles with an image by means of a proxy style. The style
 * overrides the drawing of the handle and its thickness, and passes everything else on to a base
 * style. A single instance is made on first use and set on each splitter handed in.
 */
#include "widgets/splitterhandles.h"

#include "resources/resources.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QSplitter>
#include <QStyleFactory>
#include <QStyleOption>

namespace vx4 {

namespace {

// The application's style, except that a splitter handle draws the image
// (and nothing else) and takes its size.
class SplitterHandleStyle : public QProxyStyle {
public:
    // The proxy takes ownership of base, so base must not be a style that something else owns.
    explicit SplitterHandleStyle(QStyle *base) : QProxyStyle(base) {
        vx4::initResources();
        image_ = QPixmap(QStringLiteral(":/imgs/splitter handle.png"));
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        if (element != CE_Splitter) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        if (image_.isNull()) {
            return;
        }
        QSize size = image_.size();
        // Shrinks the image to fit but never enlarges it: a 10x60 image in a 10x30 handle is drawn
        // at 5x30.
        size.scale(size.boundedTo(option->rect.size()), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(option->rect.center());
        painter->drawPixmap(target, image_);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
        if (metric == PM_SplitterWidth && !image_.isNull()) {
            const auto *splitter = qobject_cast<const QSplitter *>(widget);
            // Without a splitter to ask, the orientation comes from the option's state; with
            // neither, the handle counts as vertical.
            const bool horizontal = splitter != nullptr ? splitter->orientation() == Qt::Horizontal
                                                        : option != nullptr && (option->state & State_Horizontal);
            // The handle of a horizontal splitter is an upright bar, so its thickness is the
            // image's width.
            return horizontal ? image_.width() : image_.height();
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    // Null if the image could not be loaded; the handle then keeps the base style's thickness and
    // is drawn empty.
    QPixmap image_;
};

} // namespace

void useSplitterHandleImage(QSplitter *splitter) {
    // One style for every splitter, made with the application's style as its
    // base and deleted with the application.
    static QPointer<QStyle> style;
    // The guarded pointer turns null when the application deletes the style, so a later call would
    // make a new one instead of using a dangling pointer.
    if (style == nullptr) {
        // A fresh instance of the same style by name: handing over the application's own object
        // would give the proxy ownership of it.
        QStyle *base = QStyleFactory::create(QApplication::style()->objectName());
        style = new SplitterHandleStyle(base);
        style->setParent(qApp);
    }
    // Setting a style on a widget does not transfer ownership, hence the parent given above.
    splitter->setStyle(style);
}

} // namespace vx4
