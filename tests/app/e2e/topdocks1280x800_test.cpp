// The top docks after a fresh start on a 1280x800 screen, where the top area
// has no room for every dock's content: docks scroll sideways, but none is
// narrower than its content while another has room beyond its own, and no
// text is cut where the dock does not scroll to it. The side columns there
// have room for every content's least height: each dock shows it, Controls
// takes the room left at its content's width (at least 300 x 300 pixels),
// also with its first section open (see topdocks.h).
#include "tests/app/e2e/topdocks.h"

namespace {

class TopDocksOn1280x800 : public vx4test::TopDocks, public ::testing::WithParamInterface<vx4test::TopDocksCase_t> {};

TEST_P(TopDocksOn1280x800, NoTopDockIsSqueezedWhileAnotherHasRoomBeyondItsContent) {
    const QSize screen = QApplication::primaryScreen()->geometry().size();
    ASSERT_EQ(screen, QSize(1280, 800));
    ASSERT_NO_FATAL_FAILURE(connectFresh(GetParam()));
    expectNoneSqueezedWhileAnotherHasRoom();
    expectNoTextCutInTopDocks();
}

TEST_P(TopDocksOn1280x800, EverySideDockShowsItsContentAndControlsTheRestOfItsColumn) {
    const QSize screen = QApplication::primaryScreen()->geometry().size();
    ASSERT_EQ(screen, QSize(1280, 800));
    expectSideColumnsShowTheirContents(GetParam(), QSize(300, 300));
}

INSTANTIATE_TEST_SUITE_P(Boards, TopDocksOn1280x800, ::testing::ValuesIn(vx4test::topDocksCases()),
                         vx4test::topDocksCaseName);

} // namespace
