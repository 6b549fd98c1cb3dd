#ifndef VX4_APP_WINDOWFIT_H
#define VX4_APP_WINDOWFIT_H

#include <QList>
#include <QRect>
#include <QString>

class QDockWidget;
class QMainWindow;
class QWidget;

// Keeps the window and its docks on the screen, whatever the device, the
// panels open and the layout restored: dock contents scroll instead of
// growing the window past the screen, floating docks open over the window,
// and stored rectangles are used only where they still lie on a screen.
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
// size but can be made smaller than it: when the window gives the dock less
// room than its content needs, the content keeps its own minimum size and
// scrolls. Once per dock.
void makeScrollable(QDockWidget *dock);

// Where a floating frame of `frame`'s size goes among the frames `taken` by
// the floating docks already shown: the first place, row after row from the
// top left corner of `over` (the part of the window the docks may cover),
// where it lies inside `over` and `screen` and covers none of them; where
// there is no such place, cascaded by the top left corners from `over`'s,
// `cascade` counting the steps, kept inside `screen`. Never at the screen's
// origin.
QRect freeFrame(const QRect &frame, const QList<QRect> &taken, const QRect &over, const QRect &screen, int &cascade);

// Places a floating dock as on a first start: no larger than two thirds of
// the window (nor than the screen, nor smaller than the dock's minimum), its
// frame over the window's central widget (the plots) where it covers no
// other floating dock of the window (freeFrame), inside the available
// geometry.
void placeFloating(QDockWidget *dock, const QWidget &window, int &cascade);

// The stored rectangle of a floating dock, when it lies on a screen; a dock
// whose stored rectangle does not, or without one whose own place does not,
// is placed as on a first start. Docked widgets are left alone (their
// place comes from the window's saved state). Counts a first-start placement
// in `cascade`.
void restoreFloating(QDockWidget *dock, const QWidget &window, int &cascade);

// Shares the width of the window's top dock area among the docks there: each
// the width it asks for where the area has room, else in proportion to those
// widths (none below its minimum), so that no dock keeps room it does not
// need while the others scroll. For a first layout: a
// saved state restored later places the docks its own way.
void shareTopArea(QMainWindow &window);

// Grows the window towards the size its contents ask for, never beyond the
// available geometry of its screen (its frame included), and moves it so
// that it lies inside that geometry. A maximised or full-screen window is
// left alone.
void fitToScreen(QMainWindow &window);

// Moves a window that is neither maximised nor full screen so that its frame
// lies inside the available geometry, shrinking it where the frame is larger
// (never below its minimum size).
void keepFrameInside(QMainWindow &window);

// Shows the program's window maximised, as large as the available geometry
// also where no window manager maximises it. Whenever the window is neither
// maximised nor full screen once shown (a window manager that did not
// maximise it, or the user un-maximised it), its frame, not only its client,
// is brought inside the available geometry (keepFrameInside): the frame's
// margins are known only once the window manager has framed the window.
void showOnScreen(QMainWindow &window);

} // namespace windowfit

#endif
