// The top docks after a fresh start on a 1920x1080 screen, where the top area
// has room for every dock's content: each shows its content whole, whatever
// the board, also once the temperature panel shows its controls in place of
// its hint; a layout the user sized and the window saved comes back as it
// was. Every dock of the side columns shows its content's least height,
// Controls takes the room left at its content's width (at least 300 x 300
// pixels), also with its first section open (see topdocks.h).
#include "tests/app/e2e/topdocks.h"

#include <map>

namespace {

class TopDocksOn1920x1080 : public vx4test::TopDocks, public ::testing::WithParamInterface<vx4test::TopDocksCase_t> {};

TEST_P(TopDocksOn1920x1080, EveryTopDockShowsItsContentWhole) {
    const QSize screen = QApplication::primaryScreen()->geometry().size();
    ASSERT_EQ(screen, QSize(1920, 1080));
    ASSERT_NO_FATAL_FAILURE(connectFresh(GetParam()));
    expectEveryContentWhole();
    expectNoTextCutInTopDocks();
}

TEST_P(TopDocksOn1920x1080, EverySideDockShowsItsContentAndControlsTheRestOfItsColumn) {
    const QSize screen = QApplication::primaryScreen()->geometry().size();
    ASSERT_EQ(screen, QSize(1920, 1080));
    expectSideColumnsShowTheirContents(GetParam(), QSize(300, 300));
}

INSTANTIATE_TEST_SUITE_P(Boards, TopDocksOn1920x1080, ::testing::ValuesIn(vx4test::topDocksCases()),
                         vx4test::topDocksCaseName);

class TopDocksRestoredOn1920x1080 : public vx4test::TopDocks {};

// The user narrows the temperature panel below its content and gives the
// room to Acquisition info: it keeps that width when its content grows, and
// at the next connection the saved layout places the docks, not the first
// layout's sharing.
TEST_F(TopDocksRestoredOn1920x1080, TheWidthsTheUserGaveComeBackWithTheSavedLayout) {
    ASSERT_NO_FATAL_FAILURE(connectFresh(vx4test::topDocksCases()[1]));
    CorvelTemperatureControlWidget *panel = temperaturePanel();
    auto *info = window->findChild<QDockWidget *>(QStringLiteral("acquisitionInfoDw"));
    ASSERT_TRUE(panel != nullptr && info != nullptr);
    const int narrow = 200;
    window->resizeDocks({panel, info}, {narrow, panel->width() + info->width() - narrow}, Qt::Horizontal);
    QTest::qWait(150);
    QApplication::processEvents();
    ASSERT_EQ(panel->width(), narrow);
    // The panel's content grows with a wider reading: the panel the user
    // narrowed keeps scrolling.
    const double colder = -12.5;
    controller.setTemperature(0, colder);
    ASSERT_NO_FATAL_FAILURE(waitForTemperature(colder));
    EXPECT_EQ(panel->width(), narrow);
    std::map<std::string, int> given;
    for (const TopDock_t &dock : topDocks()) {
        given[dock.name] = dock.dock->width();
    }

    window->onConnect(false);
    ASSERT_EQ(ConnectedGuiTestAccess::session(*window), nullptr);
    ASSERT_NO_FATAL_FAILURE(clickConnect("SIM00401"));
    ASSERT_NO_FATAL_FAILURE(waitForTemperature(colder));
    std::map<std::string, int> restored;
    for (const TopDock_t &dock : topDocks()) {
        restored[dock.name] = dock.dock->width();
    }
    EXPECT_EQ(restored, given);
}

} // namespace
