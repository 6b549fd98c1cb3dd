// The window's top dock area shared among its docks at a first layout
// (windowfit::shareTopArea), with docks whose contents need known widths and
// one that asks for far more than its content needs: where the area has room
// for every dock's content, each shows its content whole, also after one
// content grows; where it has not, no dock is wider than its content while
// another is narrower than its own.
#include "app/windowfit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QTest>

#include <string>
#include <vector>

namespace {

// A content that asks for `asked` pixels of width, whatever it needs.
class AskingContent : public QWidget {
public:
    explicit AskingContent(int asked) : asked_(asked) {}
    QSize sizeHint() const override { return QSize(asked_, QWidget::sizeHint().height()); }

private:
    int asked_;
};

struct TopDock_t {
    QDockWidget *dock;
    // Sets the least width of the dock's content.
    QLabel *filler;
};

// A top dock whose content needs `least` pixels of width (its layout's
// margins aside) and asks for `asked`.
TopDock_t addTopDock(QMainWindow &window, const char *name, int least, int asked) {
    auto *dock = new QDockWidget(QString::fromLatin1(name), &window);
    dock->setObjectName(QString::fromLatin1(name));
    auto *content = new AskingContent(asked);
    auto *layout = new QHBoxLayout(content);
    auto *filler = new QLabel(QString::fromLatin1(name));
    filler->setMinimumWidth(least);
    layout->addWidget(filler);
    dock->setWidget(content);
    windowfit::makeScrollable(dock);
    window.addDockWidget(Qt::TopDockWidgetArea, dock, Qt::Horizontal);
    return {dock, filler};
}

// The width each dock shows its content in and the least width its content
// needs, as text.
std::string widths(const std::vector<TopDock_t> &docks) {
    std::string text;
    for (const TopDock_t &dock : docks) {
        const auto *area = qobject_cast<const QScrollArea *>(dock.dock->widget());
        text += " " + dock.dock->objectName().toStdString() + " " + std::to_string(area->viewport()->width()) + " of " +
                std::to_string(area->widget()->minimumSizeHint().width());
    }
    return text;
}

// Where every content fits, each shows its content whole; else none shows
// more than its content while another shows less than its own.
void expectShared(const std::vector<TopDock_t> &docks, bool roomForAll) {
    bool lacking = false;
    bool spare = false;
    for (const TopDock_t &dock : docks) {
        const auto *area = qobject_cast<const QScrollArea *>(dock.dock->widget());
        ASSERT_TRUE(area != nullptr && area->widget() != nullptr);
        const int shown = area->viewport()->width();
        const int least = area->widget()->minimumSizeHint().width();
        lacking = lacking || shown < least;
        spare = spare || shown > least;
    }
    if (roomForAll) {
        EXPECT_FALSE(lacking) << "a dock is narrower than its content:" << widths(docks);
    } else {
        EXPECT_TRUE(lacking) << widths(docks);
        EXPECT_FALSE(spare) << "a dock is wider than its content while another is narrower:" << widths(docks);
    }
}

void settle() {
    QApplication::processEvents();
    QTest::qWait(20);
    QApplication::processEvents();
}

TEST(TopAreaShare, EveryDockShowsItsContentWhereTheAreaHasRoomElseNoneKeepsSpareRoom) {
    // The contents need 150 + 300 + 300 px and ask for 700 + 300 + 300 px;
    // then the second needs 420 px.
    const struct {
        int windowWidth;
        bool roomForAll;
        bool roomOnceGrown;
    } cases[] = {{1000, true, true}, {860, true, false}, {600, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE("a window " + std::to_string(c.windowWidth) + " px wide");
        QMainWindow window;
        window.setCentralWidget(new QWidget);
        window.resize(c.windowWidth, 500);
        const std::vector<TopDock_t> docks{addTopDock(window, "asking", 150, 700),
                                           addTopDock(window, "second", 300, 300),
                                           addTopDock(window, "third", 300, 300)};
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();

        windowfit::shareTopArea(window);
        settle();
        expectShared(docks, c.roomForAll);

        // The second dock's content comes to need more.
        docks[1].filler->setMinimumWidth(420);
        settle();
        expectShared(docks, c.roomOnceGrown);
    }
}

} // namespace
