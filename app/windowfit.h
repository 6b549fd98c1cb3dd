#ifndef VX4_APP_WINDOWFIT_H
#define VX4_APP_WINDOWFIT_H

#include <QDockWidget>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>

class QMainWindow;
class QWidget;

// Keeps the window and its docks on the screen, whatever the device, the
// panels open and the layout restored: dock contents scroll instead of
// growing the window past the screen, floating docks open over the window,
// and stored rectangles are used only where they lie on a screen (moved
// inside it at their size where they fit) and cover no title bar of another
// floating dock.
// GUI thread only.
namespace windowfit {

// The settings key of the stored rectangle of a widget named `objectName`.
QString geometryKey(const QString &objectName);

// The available geometry of the screen the widget is on (the screen under
// its centre, else the primary screen).
QRect availableGeometry(const QWidget &widget);

// Whether a floating dock may be put at `rect`: it lies inside the available
// geometry of a screen, and not at (0, 0), where a floating dock that was
// never placed sits (over the menu bar and the Connect button).
bool usableFloatingRect(const QRect &rect);

// Puts the dock's content into a scroll area that asks for the content's
// size but can be made smaller than it: when the window or the user gives
// the dock less room than its content needs, the content keeps the least
// size its own layout needs (raised to the minimum the dock set on itself,
// and following the layout as it changes) and scrolls, never squeezed.
// Once per dock.
void makeScrollable(QDockWidget *dock);

// What the placement of floating docks remembers during a connection: the
// dock opened last, from which the next one cascades when no place is free,
// and the widgets of the window a floating dock must leave in reach (the
// stimulus and the Record button).
struct Placement_t {
    QPointer<QDockWidget> last;
    QList<QPointer<QWidget>> keepClear;
};

// The part of the screen the title bar of a floating frame `frame` takes,
// `title` pixels high: the window system's frame above the dock and the
// title the dock draws itself.
QRect titleBar(const QRect &frame, int title);

// The sizes a floating frame may take, largest first: the size it asks for,
// the size that shows its controls whole, the least it opens at where it
// covers no other (its content then scrolls up and down), and the least it
// may take where it stands in a column of title bars, its body under the
// panel opened after it (none given: the same). A panel's least sizes are
// as wide as its content's least width.
struct FrameSizes_t {
    QSize wanted;
    QSize shows;
    QSize least;
    QSize stacked = {};
};

// Where a floating frame goes among the frames `taken` by the floating docks
// already shown, in the order they were opened (the last one opened last),
// each with a title bar `title` pixels high, inside `room` (the part of the
// screen floating docks may cover: the window's plots, never a docked dock)
// and clear of the rectangles `clear`. The first place, row after row from
// the room's top left corner:
// - where it covers none of them, at the size it asks for, else at the size
//   that shows its controls, else at its least size grown towards that
//   size as far as the place is free;
// - else where it covers none of their title bars, in a column of title
//   bars: the room split into as many columns as its least width allows,
//   at a column's width (no wider than the size that shows its controls),
//   just below the title bars of the docks it covers, as tall as shows its
//   controls where that covers no title bar, else as tall as it may be
//   there (down to `stacked`); else at that least size;
// - else cascaded from the last one opened (from the room's top left corner
//   when none is), a step of at least a title bar down and right, smaller
//   where the room ends sooner, starting again at the room's top (there
//   ending above the title bar of the last one where its least size fits)
//   or left where even its least size does not fit.
// No size beyond the room's; never at the screen's origin.
QRect freeFrame(const FrameSizes_t &sizes, const QList<QRect> &taken, const QList<QRect> &clear, const QRect &room,
                int title);

// Places a floating dock as on a first start (freeFrame): over the
// window's central widget (the plots), never over a docked dock nor the menu
// bar, clear of the widgets `placement` keeps clear, where it covers no
// other floating dock of the window, else none of their title bars; at no
// more than two thirds of the plots unless its content needs more to show
// whole (nor more than the plots, nor less than the dock's minimum), and
// at least as large as shows its content's whole least size (a panel's plot
// and every control) as far as the plots hold it, in columns of title bars
// and cascaded too (fewer, wider and taller ones); inside the available
// geometry. Notes it in `placement` as the dock opened last.
void placeFloating(QDockWidget *dock, const QWidget &window, Placement_t &placement);

// Whether a floating dock may open at its own rectangle: it lies on a screen
// (usableFloatingRect), covers the title bar of no other floating dock of
// the window that is shown, and, for an analysis panel (`panel`), shows its
// content's whole least width and height wherever the window's plots are
// that wide and tall. A connection's dock keeps the size the user gave it
// (its content scrolls).
bool keepsItsPlace(const QDockWidget &dock, const QWidget &window, bool panel);

// The rectangle of a floating dock's client `rect` moved, at its size, so
// that its frame (the client with `margins`) lies inside the available
// geometry of the screen under its centre (else the primary screen); as it
// is where it does not fit there, or lies at the screen's origin.
QRect movedOnScreen(const QRect &rect, const QMargins &margins);

// Opens a floating dock at the stored rectangle where it keeps its place
// (keepsItsPlace), at its own rectangle without a stored one, and placed as
// on a first start (placeFloating) where that rectangle does not keep its
// place. A stored rectangle partly off the screen is first moved inside it
// at its size (movedOnScreen). Docked widgets are left alone (their place
// comes from the window's saved state). The dock is noted in `placement` as
// the one opened last.
void restoreFloating(QDockWidget *dock, const QWidget &window, Placement_t &placement, bool panel);

// Shares the width of the window's top dock area among the docks there: each
// the width it asks for where the area has room, else in proportion to those
// widths (none below its minimum). Then, where the area has room for every
// dock's content at the least width its own layout needs, no dock is
// narrower than that, the room the others have beyond their contents paying
// for it; where it has not, no dock keeps room beyond its content while
// another lacks some. For a first layout: a saved state restored later
// places the docks its own way. Until they go, a dock of this layout whose
// content comes to need more width while the dock showed all of it (a panel
// showing its controls in place of a hint) takes that width the same way; a
// dock the user made narrower than its content keeps scrolling.
void shareTopArea(QMainWindow &window);

// How a dock of a side column (the window's left or right dock area) takes
// its part of the column's height in a first layout.
enum class ColumnShare_t {
    // What the window's layout gives it.
    Laid,
    // The height that shows its content's least height: a dock whose
    // content has no use for more.
    Content,
    // The room the others leave.
    Rest,
    // Content, grown towards the height its content asks for where the
    // docks of Rest keep the room they are given to keep.
    Wanted,
};

// Shares the height of each column of the window's left and right dock
// areas among the docks shown there (a tab group by the dock in front; the
// tabs behind have what it has): as `shares` says of each (a dock it does
// not name: Laid) where the column has room for what the docks of Content
// need, the room they leave going to the docks of Rest (else to the
// others); the docks of Wanted first grow towards the height their contents
// ask for out of what the docks of Rest have beyond `restKept` pixels each.
// Then, where the column has room for every content's least
// height, no dock is lower than that, the room the others have beyond their
// contents paying for it; where it has not, no dock keeps room beyond its
// content while another lacks some. Last, each column becomes as wide as
// shows every dock's content at the least width its own layout needs, as
// far as the window has the room. For a first layout: a saved state
// restored later places the docks its own way.
void shareSideColumns(QMainWindow &window, const QHash<const QDockWidget *, ColumnShare_t> &shares, int restKept);

// Grows the window towards the size its contents ask for, never beyond the
// available geometry of its screen (its frame included), and moves it so
// that it lies inside that geometry. A maximised or full-screen window is
// left alone.
void fitToScreen(QMainWindow &window);

// Moves a window that is neither maximised nor full screen so that its frame
// lies inside the available geometry, shrinking it where the frame is larger
// (never below its minimum size).
void keepFrameInside(QMainWindow &window);

// Gives every floating dock of the window that is shown the rectangle the
// window system shows its client at (without a window manager's frame),
// asked of the window system itself: it may have placed the dock on its own
// (a dock floated by a double-click) without Qt learning of it. So a layout
// saved next keeps the dock where the user saw it.
void takeShownPlaces(QMainWindow &window);

// Raises every floating dock of the window that is shown above the window:
// docks restored before the window was mapped, or mapped before it, would
// else lie under it.
void raiseFloating(QMainWindow &window);

// Shows the program's window maximised, as large as the available geometry
// also where no window manager maximises it. Whenever the window is neither
// maximised nor full screen once shown (a window manager that did not
// maximise it, or the user un-maximised it), its frame, not only its client,
// is brought inside the available geometry (keepFrameInside): the frame's
// margins are known only once the window manager has framed the window.
void showOnScreen(QMainWindow &window);

} // namespace windowfit

#endif
