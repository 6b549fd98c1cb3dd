#ifndef VX4_TESTS_APP_E2E_PANELPLACEMENT_H
#define VX4_TESTS_APP_E2E_PANELPLACEMENT_H

// Every panel of the Analysis menu opened in turn, as a user goes down the
// menu, on the screen the test runs on: on the four-channel board, then on
// the type-24 board and on the one-channel board, each restoring the layout
// the one before it saved, no control of a docked dock (Connection, Controls,
// the stimulus, every dock the window keeps docked) lies under a panel, no
// panel's title bar lies under a panel opened after it (but for the few the
// plots cannot hold, which cascade), and every panel lies inside the
// screen's available geometry. The title bar is what the screen
// shows above the panel's content: the window system's frame and the title
// the dock draws itself.
// With every panel of a board open, no label, check box or button text of a
// panel is drawn narrower than its text (a panel narrower than its content
// scrolls sideways instead), and every panel, those stood in columns of
// title bars included, shows its content's whole least width wherever the
// plots are as wide, and its content's least height wherever they are as
// tall; nothing of a floating dock's content is cut off up and down without
// a scroll bar that reaches it.
// Last, the program starts again on the one-channel board after the one
// before it was closed with its panels, the noise report and the stimulus
// dock floating lower than their contents (as an older build or a smaller
// screen stored them): each panel, the noise report the saved layout floats
// at the connect and those the Analysis entries open, comes back on the
// same terms as a fresh one, as tall as its content where the plots are;
// the stimulus dock keeps the size it had, its content scrolling, inside
// the screen.
#include "app/connectedsession.h"
#include "app/windowfit.h"
#include "tests/app/e2e/simulatedwindowfixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace vx4test {

inline std::string placeText(const QRect &rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " + std::to_string(rect.x()) +
           "," + std::to_string(rect.y());
}

class PanelPlacement : public vx4test::SimulatedWindowTest {
public:
    // The boards in turn on a screen of `expected` size.
    void openEveryPanelOnEachBoard(QSize expected);

protected:
    struct Opened_t {
        std::string entry;
        QDockWidget *panel;
    };

    void clickConnect(const char *serial) {
        ASSERT_NO_FATAL_FAILURE(clickConnectIn(*window, serial));
        // The saved layout is restored from the event loop shortly after.
        QTest::qWait(150);
        QApplication::processEvents();
    }

    QList<QDockWidget *> floatingShown() const {
        QList<QDockWidget *> shown;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            if (dock->isVisible() && dock->isFloating()) {
                shown << dock;
            }
        }
        return shown;
    }

    // Every entry of the Analysis menu and its submenus, chosen one after
    // the other; the floating panels in the order they opened.
    std::vector<Opened_t> openEveryAnalysis() {
        std::vector<Opened_t> opened;
        QList<QDockWidget *> before = floatingShown();
        for (QAction *top : window->menuBar()->actions()) {
            if (top->text() != QLatin1String("Analysis")) {
                continue;
            }
            for (QAction *action : top->menu()->actions()) {
                const QList<QAction *> entries =
                    action->menu() != nullptr ? action->menu()->actions() : QList<QAction *>{action};
                for (QAction *entry : entries) {
                    entry->trigger();
                    QTest::qWait(20);
                    QApplication::processEvents();
                    const QString name = action->menu() != nullptr
                                             ? action->text() + QStringLiteral(" > ") + entry->text()
                                             : entry->text();
                    for (QDockWidget *dock : floatingShown()) {
                        if (!before.contains(dock)) {
                            opened.push_back({name.toStdString(), dock});
                            before << dock;
                        }
                    }
                }
            }
        }
        return opened;
    }

    // The part of the screen the title bar of `panel` takes: from the top of
    // its frame to the top of its content.
    static QRect titleBar(const QDockWidget *panel) {
        const QRect frame = panel->frameGeometry();
        const QWidget *content = panel->widget();
        const int contentTop = content != nullptr ? content->mapToGlobal(QPoint(0, 0)).y() : frame.top() + 1;
        return QRect(frame.left(), frame.top(), frame.width(), std::max(1, contentTop - frame.top()));
    }

    // What the user works with in a docked dock: buttons, boxes, fields,
    // sliders, lists and text, each named by its dock and its own name or
    // text, with the part of it the window shows, on the screen.
    struct Control_t {
        std::string name;
        QRect shown;
    };

    std::vector<Control_t> dockedControls() const {
        std::vector<Control_t> controls;
        for (const QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            if (dock->isFloating() || !dock->isVisible()) {
                continue;
            }
            for (const QWidget *widget : dock->findChildren<QWidget *>()) {
                const auto *button = qobject_cast<const QAbstractButton *>(widget);
                const bool control = button != nullptr || qobject_cast<const QComboBox *>(widget) != nullptr ||
                                     qobject_cast<const QAbstractSpinBox *>(widget) != nullptr ||
                                     qobject_cast<const QLineEdit *>(widget) != nullptr ||
                                     qobject_cast<const QAbstractSlider *>(widget) != nullptr ||
                                     qobject_cast<const QAbstractItemView *>(widget) != nullptr ||
                                     qobject_cast<const QTextEdit *>(widget) != nullptr ||
                                     qobject_cast<const QPlainTextEdit *>(widget) != nullptr;
                const QRect part = widget->visibleRegion().boundingRect();
                if (!control || !widget->isVisible() || part.isEmpty()) {
                    continue;
                }
                QString name = widget->objectName();
                if (button != nullptr && !button->text().isEmpty()) {
                    name = button->text();
                } else if (name.isEmpty()) {
                    name = QString::fromLatin1(widget->metaObject()->className());
                }
                controls.push_back({(dock->objectName() + QStringLiteral(": ") + name).toStdString(),
                                    QRect(widget->mapToGlobal(part.topLeft()), part.size())});
            }
        }
        return controls;
    }

    void expectNoDockedControlCovered(const std::vector<Opened_t> &opened) {
        const std::vector<Control_t> controls = dockedControls();
        EXPECT_FALSE(controls.empty()) << "no docked control found";
        for (const Opened_t &panel : opened) {
            const QRect frame = panel.panel->frameGeometry();
            for (const Control_t &control : controls) {
                EXPECT_FALSE(frame.intersects(control.shown))
                    << control.name << " (" << placeText(control.shown) << ") lies under " << panel.entry << " ("
                    << placeText(frame) << ")";
            }
        }
    }

    // Every panel leaves the title bars of those opened before it in view,
    // but for at most `cascaded` panels opened once the plots held no more:
    // each of those leaves the title bar of the one opened just before it
    // in view, unless no place of its size over the plots does.
    void expectEveryTitleBarInView(const std::vector<Opened_t> &opened, size_t cascaded) {
        const QRect area = window->screen()->availableGeometry();
        const QWidget *centre = window->centralWidget();
        // The plots on the screen, less the few pixels panels keep from
        // their edges.
        const int edge = 4;
        const QRect plots = QRect(centre->mapToGlobal(QPoint(0, 0)), centre->size())
                                .intersected(area)
                                .adjusted(edge, edge, -edge, -edge);
        // Whether a frame of `size` fits over the plots beside, above or
        // below `bar`.
        const auto roomBeside = [&plots](const QSize &size, const QRect &bar) {
            return bar.left() - size.width() >= plots.left() || bar.right() + size.width() <= plots.right() ||
                   bar.top() - size.height() >= plots.top() || bar.bottom() + size.height() <= plots.bottom();
        };
        std::vector<std::string> covering;
        for (size_t j = 0; j < opened.size(); ++j) {
            const QRect frame = opened[j].panel->frameGeometry();
            EXPECT_TRUE(area.contains(frame)) << opened[j].entry << " at " << placeText(frame);
            bool covers = false;
            for (size_t i = 0; i < j; ++i) {
                const QRect bar = titleBar(opened[i].panel);
                if (!frame.intersects(bar)) {
                    continue;
                }
                covers = true;
                EXPECT_TRUE(cascaded > 0 && (i + 1 < j || !roomBeside(frame.size(), bar)))
                    << "the title bar of " << opened[i].entry << " (" << placeText(bar) << ") lies under "
                    << opened[j].entry << " (" << placeText(frame) << ")";
            }
            if (covers) {
                covering.push_back(opened[j].entry + " (" + placeText(frame) + ")");
            }
        }
        std::string names;
        for (const std::string &name : covering) {
            names += "\n  " + name;
        }
        EXPECT_LE(covering.size(), cascaded) << "panels covering a title bar:" << names;
    }

    // The text a label or button draws, without the mnemonic's marks.
    static QString drawnText(const QString &text) {
        QString drawn = text;
        drawn.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        drawn.remove(QLatin1Char('&'));
        drawn.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        return drawn;
    }

    // The width `text` takes in `font`, its widest line; rich text as the
    // label lays it out.
    static int textWidth(const QString &text, const QFont &font, bool rich) {
        if (rich) {
            QTextDocument document;
            document.setDefaultFont(font);
            document.setDocumentMargin(0);
            document.setHtml(text);
            return int(std::ceil(document.idealWidth()));
        }
        const QFontMetrics metrics(font);
        int widest = 0;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        return widest;
    }

    // The horizontal span of `span` (in `widget`'s coordinates) that the
    // widgets around it leave drawn, up to `panel`: each parent cuts it to
    // its own width, up to the viewport of a scroll area that scrolls
    // sideways, beyond which the rest is reached by scrolling.
    static std::pair<int, int> drawnSpan(const QWidget *widget, std::pair<int, int> span, const QWidget *panel) {
        for (const QWidget *child = widget; child != panel && child->parentWidget() != nullptr;
             child = child->parentWidget()) {
            span.first += child->x();
            span.second += child->x();
            const QWidget *parent = child->parentWidget();
            const auto *area = parent->parentWidget() != nullptr
                                   ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget())
                                   : nullptr;
            const bool scrolls = area != nullptr && area->viewport() == parent &&
                                 area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
                                 area->horizontalScrollBar()->maximum() > 0;
            if (scrolls) {
                // Whatever the viewport does not show, scrolling does.
                return span;
            }
            span.first = std::max(span.first, 0);
            span.second = std::min(span.second, parent->width());
        }
        return span;
    }

    // The part of a label or button that holds its text, in its own
    // coordinates, and that text's width; none for those that show no
    // text (an icon, a picture, text that wraps).
    struct TextRoom_t {
        QRect room;
        int needed = 0;
    };

    // The text of a label or button.
    static QString shownText(const QWidget *widget) {
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            return label->text();
        }
        const auto *button = qobject_cast<const QAbstractButton *>(widget);
        return button != nullptr ? button->text() : QString();
    }

    static std::optional<TextRoom_t> textRoom(const QWidget *widget) {
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            if (label->text().isEmpty() || label->wordWrap()) {
                return std::nullopt;
            }
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            const int margin = label->margin();
            const QRect room = label->contentsRect().adjusted(margin, 0, -margin, 0);
            return TextRoom_t{room, textWidth(rich ? label->text() : drawnText(label->text()), label->font(), rich)};
        }
        const auto *button = qobject_cast<const QAbstractButton *>(widget);
        if (button == nullptr || button->text().isEmpty()) {
            return std::nullopt;
        }
        const int needed = textWidth(drawnText(button->text()), button->font(), false);
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const QStyle *style = button->style();
        if (qobject_cast<const QCheckBox *>(button) != nullptr) {
            return TextRoom_t{style->subElementRect(QStyle::SE_CheckBoxContents, &option, button), needed};
        }
        if (qobject_cast<const QRadioButton *>(button) != nullptr) {
            return TextRoom_t{style->subElementRect(QStyle::SE_RadioButtonContents, &option, button), needed};
        }
        if (const auto *tool = qobject_cast<const QToolButton *>(button)) {
            if (tool->toolButtonStyle() != Qt::ToolButtonTextOnly) {
                return std::nullopt;
            }
            return TextRoom_t{tool->contentsRect(), needed};
        }
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        return TextRoom_t{style->subElementRect(QStyle::SE_PushButtonContents, &option, button), needed + icon};
    }

    // No label, check box or button text of a panel is drawn narrower than
    // its text, where the panel shows it: a part that lies outside the
    // viewport of a scroll area that scrolls sideways is reached by
    // scrolling; a part squeezed or cut off by its parents is lost. Texts
    // that hold `unbounded` (a folder's path, as long as the machine makes
    // it) are left out where it is given.
    void expectNoTextCut(const std::vector<Opened_t> &opened, const QString &unbounded = QString()) {
        for (const Opened_t &panel : opened) {
            std::string cut;
            for (const QWidget *widget : panel.panel->findChildren<QWidget *>()) {
                if (!widget->isVisible()) {
                    continue;
                }
                const std::optional<TextRoom_t> text = textRoom(widget);
                if (!text || (!unbounded.isEmpty() && shownText(widget).contains(unbounded))) {
                    continue;
                }
                const auto span = drawnSpan(widget, {text->room.left(), text->room.right() + 1}, panel.panel);
                const int drawn = std::max(0, span.second - span.first);
                if (drawn < text->needed) {
                    cut += "\n  \"" + shownText(widget).toStdString() + "\": " + std::to_string(drawn) + " of " +
                           std::to_string(text->needed) + " px";
                }
            }
            EXPECT_TRUE(cut.empty()) << panel.entry << " (" << placeText(panel.panel->frameGeometry())
                                     << ") draws texts narrower than they are:" << cut;
        }
    }

    // Every panel's content keeps its own layout's least width and the
    // panel shows all of that width (no sideways scrolling) wherever the
    // plots are as wide as the panel needs for it: those standing in a
    // column of title bars, over the bodies of panels opened before them,
    // too.
    void expectContentsWhole(const std::vector<Opened_t> &opened) {
        const QWidget *plots = window->centralWidget();
        ASSERT_NE(plots, nullptr);
        for (size_t j = 0; j < opened.size(); ++j) {
            const QDockWidget *panel = opened[j].panel;
            const auto *area = qobject_cast<const QScrollArea *>(panel->widget());
            ASSERT_TRUE(area != nullptr && area->widget() != nullptr) << opened[j].entry << " does not scroll";
            const QWidget *content = area->widget();
            const int least = content->minimumSizeHint().width();
            EXPECT_GE(content->width(), least) << opened[j].entry << ": its content is squeezed";
            bool inColumn = false;
            for (size_t i = 0; i < j; ++i) {
                inColumn = inColumn || panel->frameGeometry().intersects(opened[i].panel->frameGeometry());
            }
            // The width the panel needs around its content: its frame, and
            // a scroll bar where the content scrolls up and down.
            const int around = panel->frameGeometry().width() - area->viewport()->width();
            if (plots->width() < least + around) {
                continue;
            }
            EXPECT_GE(area->viewport()->width(), least)
                << opened[j].entry << (inColumn ? " (in a column over other panels)" : "") << " at "
                << placeText(panel->frameGeometry()) << " shows " << area->viewport()->width()
                << " px of its content's " << least << " px least width over " << plots->width() << " px wide plots";
        }
    }

    // No panel, those in columns of title bars and those cascaded included,
    // is lower than shows its content's least height (its plot) wherever
    // the plots are as tall as the panel needs for it.
    void expectContentsTallEnough(const std::vector<Opened_t> &opened) {
        const QWidget *plots = window->centralWidget();
        ASSERT_NE(plots, nullptr);
        for (const Opened_t &each : opened) {
            const auto *area = qobject_cast<const QScrollArea *>(each.panel->widget());
            ASSERT_TRUE(area != nullptr && area->widget() != nullptr) << each.entry << " does not scroll";
            const int least = area->widget()->minimumSizeHint().height();
            // Its frame and title, and a scroll bar where the content
            // scrolls sideways.
            const int around = each.panel->frameGeometry().height() - area->viewport()->height();
            if (plots->height() < least + around) {
                continue;
            }
            EXPECT_GE(area->viewport()->height(), least)
                << each.entry << " at " << placeText(each.panel->frameGeometry()) << " shows "
                << area->viewport()->height() << " px of its content's " << least << " px least height over "
                << plots->height() << " px tall plots";
        }
    }

    // The analysis panels floating and shown, as the saved layout restores
    // them at the connect, each named by its title.
    std::vector<Opened_t> floatingPanels() const {
        std::vector<Opened_t> panels;
        const ConnectedSession *session = ConnectedGuiTestAccess::session(*window);
        for (QDockWidget *dock : floatingShown()) {
            if (session != nullptr && session->analysisPanels().contains(dock)) {
                panels.push_back({dock->windowTitle().toStdString(), dock});
            }
        }
        return panels;
    }

    // Nothing of the content of a floating dock or panel is cut off up and
    // down: the content keeps its own layout's least height, and where the
    // dock shows less of it, the scroll bar beside it reaches the rest.
    void expectNothingCutUpAndDown() {
        for (const QDockWidget *dock : floatingShown()) {
            const auto *area = qobject_cast<const QScrollArea *>(dock->widget());
            ASSERT_TRUE(area != nullptr && area->widget() != nullptr)
                << dock->objectName().toStdString() << " does not scroll";
            const QWidget *content = area->widget();
            const std::string what = dock->objectName().toStdString() + " at " + placeText(dock->frameGeometry());
            EXPECT_GE(content->height(), content->minimumSizeHint().height()) << what << ": its content is squeezed";
            const int hidden = content->height() - area->viewport()->height();
            const QScrollBar *bar = area->verticalScrollBar();
            EXPECT_TRUE(hidden <= 0 || (bar->isVisible() && bar->maximum() >= hidden))
                << what << " shows " << area->viewport()->height() << " px of its content's " << content->height()
                << " px and scrolls " << (bar->isVisible() ? std::to_string(bar->maximum()) + " px" : "not at all");
        }
    }

    // A dock's rectangle as the settings store it.
    struct Stored_t {
        QString name;
        QRect rect;
    };

    // `dock` made lower than its content, as an older build or a smaller
    // screen stored it: half as high as the content's least height (no
    // lower than a floating dock may be), as wide as shows the content's
    // whole width beside a scroll bar, its top left corner where it was.
    static void makeLower(QDockWidget *dock) {
        const auto *area = qobject_cast<const QScrollArea *>(dock->widget());
        ASSERT_TRUE(area != nullptr && area->widget() != nullptr)
            << dock->objectName().toStdString() << " does not scroll";
        const QSize least = area->widget()->minimumSizeHint();
        const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        dock->resize(std::max(dock->width(), least.width() + bar + dock->width() - area->width()),
                     std::max(least.height() / 2, dock->minimumSizeHint().height()));
    }

    // Every panel of `panels` made lower than its content at its place, and
    // the stimulus dock and the noise report floated over the plots as low,
    // in the plots' lower left and right corners: their rectangles,
    // `lowered`.
    void leaveLowerThanContents(const std::vector<Opened_t> &panels, std::vector<Stored_t> &lowered) {
        QList<QDockWidget *> docks;
        for (const Opened_t &each : panels) {
            ASSERT_NO_FATAL_FAILURE(makeLower(each.panel));
            docks << each.panel;
        }
        const std::pair<const char *, Qt::Corner> floated[] = {{"protocolDw", Qt::BottomLeftCorner},
                                                               {"noiseReportWidget", Qt::BottomRightCorner}};
        for (const auto &[name, corner] : floated) {
            auto *dock = window->findChild<QDockWidget *>(QLatin1String(name));
            ASSERT_NE(dock, nullptr) << name;
            ASSERT_FALSE(dock->isFloating()) << name << " floats already";
            dock->setFloating(true);
            dock->show();
            // The plots take the room it leaves.
            QTest::qWait(50);
            QApplication::processEvents();
            ASSERT_NO_FATAL_FAILURE(makeLower(dock));
            const QWidget *centre = window->centralWidget();
            const QRect plots = QRect(centre->mapToGlobal(QPoint(0, 0)), centre->size()).adjusted(8, 8, -8, -8);
            QRect rect(QPoint(), dock->size());
            if (corner == Qt::BottomLeftCorner) {
                rect.moveBottomLeft(plots.bottomLeft());
            } else {
                rect.moveBottomRight(plots.bottomRight());
            }
            dock->move(rect.topLeft());
            docks << dock;
        }
        QTest::qWait(50);
        QApplication::processEvents();
        for (const QDockWidget *dock : docks) {
            const auto *area = static_cast<const QScrollArea *>(dock->widget());
            ASSERT_LT(dock->height(), area->widget()->minimumSizeHint().height())
                << dock->objectName().toStdString() << " may not be lower than its content";
            lowered.push_back({dock->objectName(), dock->geometry()});
        }
    }
};

inline void PanelPlacement::openEveryPanelOnEachBoard(QSize expected) {
    const QSize screen = QApplication::primaryScreen()->geometry().size();
    ASSERT_EQ(screen, expected) << "the test needs a " << expected.width() << "x" << expected.height()
                                << " screen, not " << screen.width() << "x" << screen.height();
    // Every panel opens as tall as its content's least height (event
    // detection 559 pixels, a histogram 167) where the plots are that tall:
    // once the plots are full, the panels that no longer stand in a column
    // of title bars at that height cascade over them. On a 1280x800 screen
    // the plots, 655 pixels wide and 645 high, hold one column of panels at
    // their content's least width.
    const struct {
        ftdi::SimDeviceConfig_t board;
        size_t cascadedOn1280x800;
        size_t cascadedOn1920x1080;
        // The program starts again for this one: the one before, on the
        // same board, was closed with its panels, the noise report and the
        // stimulus dock floating lower than their contents.
        bool storedLower = false;
    } cases[] = {{vx4test::simDevice("SIM00401", 4, 3, 129), 9, 0},
                 {vx4test::simDevice("SIM02401", 3, 14, 129), 51, 40},
                 {vx4test::simDevice("SIM00901", 9, 12, 1), 0, 0},
                 {vx4test::simDevice("SIM00901", 9, 12, 1), 0, 0, true}};
    std::vector<ftdi::SimDeviceConfig_t> boards;
    for (const auto &c : cases) {
        if (std::none_of(boards.begin(), boards.end(),
                         [&c](const ftdi::SimDeviceConfig_t &board) { return board.serial == c.board.serial; })) {
            boards.push_back(c.board);
        }
    }
    openWindow(boards);
    windowfit::showOnScreen(*window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // What the connection before a case that starts from lower rectangles
    // left.
    std::vector<Stored_t> lowered;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto &c = cases[k];
        const ftdi::SimDeviceConfig_t &board = c.board;
        SCOPED_TRACE(board.serial + (c.storedLower ? ", started again on what the one before stored" : "") + " on " +
                     std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
        if (c.storedLower) {
            openWindow(boards);
            windowfit::showOnScreen(*window);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        ASSERT_NO_FATAL_FAILURE(clickConnect(board.serial.c_str()));
        if (c.storedLower) {
            // The saved layout, restored from the event loop, floats the
            // docks made at the connect again.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return std::all_of(lowered.begin(), lowered.end(), [this](const Stored_t &each) {
                        const auto *dock = window->findChild<QDockWidget *>(each.name);
                        return dock == nullptr || (dock->isFloating() && dock->isVisible());
                    });
                },
                10000))
                << "the saved layout was not restored";
        }
        // The panels the saved layout floats at the connect, then those the
        // Analysis entries open.
        std::vector<Opened_t> panels = floatingPanels();
        const std::vector<Opened_t> opened = openEveryAnalysis();
        // Every per-channel panel, the membrane monitor and the automatic
        // voltage controller open floating.
        uint32_t voltages = 0;
        uint32_t currents = 0;
        uint32_t gps = 0;
        ASSERT_EQ(vx4CommLib::getChannelsNumber(voltages, currents, gps), vx4cl::Success);
        EXPECT_EQ(opened.size(), 4 * size_t(currents) + 2);
        panels.insert(panels.end(), opened.begin(), opened.end());
        expectNoDockedControlCovered(panels);
        expectEveryTitleBarInView(panels, screen == QSize(1280, 800) ? c.cascadedOn1280x800 : c.cascadedOn1920x1080);
        expectNoTextCut(panels);
        expectContentsWhole(panels);
        expectContentsTallEnough(panels);
        expectNothingCutUpAndDown();
        if (k + 1 < std::size(cases) && cases[k + 1].storedLower) {
            ASSERT_EQ(cases[k + 1].board.serial, board.serial);
            ASSERT_NO_FATAL_FAILURE(leaveLowerThanContents(panels, lowered));
            ASSERT_NO_FATAL_FAILURE(closeAsTheProgramEnds());
            // The close stored them so.
            for (const Stored_t &each : lowered) {
                ASSERT_EQ(QSettings().value(windowfit::geometryKey(each.name)).toRect(), each.rect)
                    << each.name.toStdString();
            }
            continue;
        }
        if (c.storedLower) {
            // Each floats again; a dock of the connection keeps the size it
            // had (its content scrolls), inside the screen.
            const QRect area = window->screen()->availableGeometry();
            const ConnectedSession *session = ConnectedGuiTestAccess::session(*window);
            for (const Stored_t &each : lowered) {
                auto *dock = window->findChild<QDockWidget *>(each.name);
                ASSERT_NE(dock, nullptr) << each.name.toStdString();
                EXPECT_TRUE(dock->isFloating() && dock->isVisible()) << each.name.toStdString();
                if (!session->analysisPanels().contains(dock)) {
                    EXPECT_EQ(dock->size(), each.rect.size())
                        << each.name.toStdString() << " at " << placeText(dock->geometry());
                    EXPECT_TRUE(area.contains(dock->frameGeometry()))
                        << each.name.toStdString() << " at " << placeText(dock->frameGeometry());
                }
            }
        }
        window->onConnect(false);
        QApplication::processEvents();
        ASSERT_EQ(ConnectedGuiTestAccess::session(*window), nullptr);
    }
}

} // namespace vx4test

#endif
