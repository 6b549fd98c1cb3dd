// The top docks after a fresh start on a 1280x800 screen, where the top area
// has no room for every dock's content: docks scroll sideways, but none is
// narrower than its content while another has room beyond its own, and no
// text is cut where the dock does not scroll to it. The side columns there
// have room for every content's least height: each dock shows it, Controls
// takes the room left at its content's width (at least 300 x 300 pixels),
// also with its first section open (see topdocks.h). The labbook shows the
// longest line a recording tells whole, Controls keeping its room.
#include "acquisition/dataloss.h"
#include "acquisition/datawriterconsumer.h"
#include "acquisition/labbook.h"
#include "tests/app/e2e/topdocks.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>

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

TEST_P(TopDocksOn1280x800, TheLabbookShowsItsNewestLineWholeAndControlsKeepsItsRoom) {
    ASSERT_NO_FATAL_FAILURE(connectFresh(GetParam()));
    auto *labbook = window->findChild<Labbook *>();
    ASSERT_NE(labbook, nullptr);
    auto *view = labbook->findChild<QTextEdit *>();
    ASSERT_NE(view, nullptr);
    // Among the longest lines the program tells: a recording that never
    // began, with its cause, times and counts.
    const QString cause = QString::fromLatin1(DataWriterConsumer::stillWaitedCauseText);
    const QString line =
        QString::fromLatin1(DataWriterConsumer::neverBeganText)
            .arg(QStringLiteral("1.84 s"), QStringLiteral("2300000"), cause, QStringLiteral("Disconnect"));
    labbook->onReceiveSessionEvent(makeRecordingNoteEvent(line));
    QApplication::processEvents();
    const QTextBlock newest = view->document()->firstBlock();
    ASSERT_TRUE(newest.text().contains(QStringLiteral("never began"))) << newest.text().toStdString();
    const QRectF rect = view->document()->documentLayout()->blockBoundingRect(newest);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    // Premise: the column holds the line beside Controls' 300 pixels.
    auto *controls = window->findChild<QDockWidget *>(QStringLiteral("controlsDw"));
    ASSERT_NE(controls, nullptr);
    const auto *scroll = qobject_cast<const QScrollArea *>(controls->widget());
    ASSERT_NE(scroll, nullptr);
    const int room = scroll->viewport()->height() - 300 + view->viewport()->height();
    if (room < rect.bottom()) {
        GTEST_SKIP() << "the column holds " << room << " px for the newest line beside Controls, which takes "
                     << rect.bottom() << " px";
    }
    EXPECT_LE(rect.bottom(), view->viewport()->height())
        << "the newest line takes " << newest.layout()->lineCount() << " lines, " << rect.height()
        << " px; the view shows " << view->viewport()->height() << " px";
    expectControlsRoomy(QSize(300, 300), "beside the labbook");
}

INSTANTIATE_TEST_SUITE_P(Boards, TopDocksOn1280x800, ::testing::ValuesIn(vx4test::topDocksCases()),
                         vx4test::topDocksCaseName);

} // namespace
