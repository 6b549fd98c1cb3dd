#include "app/windowfit.h"
#include "app/windowfit_docksize.h"

#include <QDockWidget>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace windowfit {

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

} // namespace windowfit
