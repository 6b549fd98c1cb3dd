/*
 * Drives a table that copies its selection as text when it sees Ctrl+C pressed in the panel around
 * it. The tests fill cells, select ranges, send the key to the panel and read the result from the
 * clipboard, which the whole process shares, so what an earlier case left there is still present
 * when the next one starts. Columns are joined by tabs and every copied row ends in a newline,
 * while words that parse as numbers are rewritten in the system locale. The closing test leaves
 * the clipboard alone and checks the size the table asks for.
 */
#include "widgets/copyabletable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QScrollBar>
#include <QTest>

#include <vector>

namespace {

// Placed on the clipboard before the key is sent; finding it afterwards shows that nothing was
// copied.
const QString untouched = "clipboard before the key";

// Numbers are written in the system locale: expected texts are given with a
// point and translated here.
QString localized(QString text) {
    // Every point is replaced, so this suits texts whose points are all decimal ones. With a
    // decimal comma "12.3457 mV" becomes "12,3457 mV".
    return text.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}

using Cells_t = std::vector<std::vector<const char *>>;

// A table installed as key filter on a panel, as the analysis panels do.
struct Table_t {
    QWidget panel;
    // Declared after panel and therefore destroyed first, which takes it off the panel's child
    // list. In the opposite order the panel would try to delete a member.
    CopyableTable table{&panel};
    explicit Table_t(const Cells_t &cells) {
        table.setRowCount(static_cast<int>(cells.size()));
        // The first row sets the column count, so cells must hold at least one row.
        table.setColumnCount(static_cast<int>(cells.front().size()));
        for (size_t r = 0; r < cells.size(); ++r) {
            for (size_t c = 0; c < cells[r].size(); ++c) {
                // A null entry leaves the cell without an item, which is a different case from an
                // item with empty text.
                if (cells[r][c] != nullptr) {
                    table.setItem(int(r), int(c), new QTableWidgetItem(cells[r][c]));
                }
            }
        }
        panel.installEventFilter(&table);
    }
    void select(int top, int left, int bottom, int right) {
        // Bounds are inclusive, so {0, 0, 1, 2} covers 2 rows by 3 columns. Passing true adds the
        // range to what is already selected, which is how two blocks come about.
        table.setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        // The event goes to the panel, so the table sees it through its event filter alone.
        // sendEvent returns after delivery, so the clipboard can be read at once and the event may
        // live on the stack.
        QApplication::sendEvent(&panel, &event);
    }
};

TEST(CopyableTable, CtrlCCopiesTheFirstSelectedBlock) {
    const Cells_t letters = {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}};
    // "First" means first selected, not topmost: block {1, 1, 2, 2} is selected before {0, 0, 0,
    // 0}, and its text "e\tf\nh\ti\n" is the one copied.
    const struct {
        const char *name;
        std::vector<std::vector<int>> blocks;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString clipboard;
    } cases[] = {
        {"no selection", {}, Qt::Key_C, Qt::ControlModifier, untouched},
        {"2 rows by 3 columns", {{0, 0, 1, 2}}, Qt::Key_C, Qt::ControlModifier, "a\tb\tc\nd\te\tf\n"},
        {"single cell", {{2, 1, 2, 1}}, Qt::Key_C, Qt::ControlModifier, "h\n"},
        {"only the first of two blocks", {{1, 1, 2, 2}, {0, 0, 0, 0}}, Qt::Key_C, Qt::ControlModifier, "e\tf\nh\ti\n"},
        {"Ctrl+Shift+C does nothing", {{0, 0, 0, 0}}, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, untouched},
        {"C alone does nothing", {{0, 0, 0, 0}}, Qt::Key_C, Qt::NoModifier, untouched},
        {"Ctrl+V does nothing", {{0, 0, 0, 0}}, Qt::Key_V, Qt::ControlModifier, untouched},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Table_t t(letters);
        for (const std::vector<int> &b : c.blocks) {
            t.select(b[0], b[1], b[2], b[3]);
        }
        QApplication::clipboard()->setText(untouched);
        t.press(c.key, c.modifiers);
        EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard);
    }
}

TEST(CopyableTable, CellsAreRewrittenWordByWord) {
    // Runs of spaces shrink to one and outer spaces go. Numbers keep six significant digits:
    // 12.345678 becomes 12.3457 and 123456.7 becomes 123457.
    const struct {
        const char *cell;
        QString copied;
    } cases[] = {
        {"12.345678 mV", localized("12.3457 mV")},
        {"1e-3", localized("0.001")},
        {"abc  def", "abc def"},
        {"  -2.5   pA  ", localized("-2.5 pA")},
        {"123456.7", "123457"},
        {"1234.5", localized("1234.5")}, // no group separator
        {"12,5", "12,5"},                // not a number in C notation: kept
        {nullptr, ""},                   // no item: only the separator
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cell ? c.cell : "(no item)");
        // The fixed "x" in the second column makes the separator visible even when the first cell
        // copies as nothing, giving "\tx\n".
        Table_t t(Cells_t{{c.cell, "x"}});
        t.select(0, 0, 0, 1);
        t.press(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied + "\tx\n");
    }
}

TEST(CopyableTable, KeyIsNeverConsumed) {
    Table_t t(Cells_t{{"a"}});
    t.select(0, 0, 0, 0);
    QKeyEvent event(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    // Called directly to see the return value: false lets Qt go on delivering the key to the
    // panel, although the copy has been made.
    EXPECT_FALSE(t.table.eventFilter(&t.panel, &event));
    EXPECT_EQ(QApplication::clipboard()->text(), "a\n");
}

TEST(CopyableTable, AsksForExactlyTheRoomOfItsColumns) {
    for (bool verticalHeader : {false, true}) {
        SCOPED_TRACE(verticalHeader);
        CopyableTable table;
        table.setRowCount(2);
        table.setColumnCount(3);
        table.setItem(0, 0, new QTableWidgetItem("a fairly long first column"));
        table.setItem(1, 2, new QTableWidgetItem("12.3457 mV"));
        table.verticalHeader()->setVisible(verticalHeader);
        table.show();
        // Resizing twice with events processed in between means the second hint is taken after the
        // pending layout work of showing and the first resize is done.
        table.resize(table.sizeHint());
        QApplication::processEvents();
        table.resize(table.sizeHint());
        QApplication::processEvents();
        // All columns fit: nothing to scroll sideways.
        EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
        // Column 1 has no items, so column 0 being wider shows that widths follow the contents.
        EXPECT_GT(table.columnWidth(0), table.columnWidth(1));
    }
}

} // namespace
