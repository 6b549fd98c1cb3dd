// The top docks after a fresh start on a 1280x800 screen, where the top area
// has no room for every dock's content: docks scroll sideways, but none is
// narrower than its content while another has room beyond its own, and no
// text is cut where the dock does not scroll to it. The side columns there
// have room for every content's least height: each dock shows it, Controls
// takes the room left at its content's width (at least 300 x 300 pixels),
// also with its first section open (see topdocks.h). The labbook shows the
// longest line a recording tells whole, Controls keeping its room; where
// the column is too full for that, it has every pixel Controls does not
// keep, and a loss line reads whole.
#include "acquisition/dataloss.h"
#include "acquisition/datawriterconsumer.h"
#include "acquisition/labbook.h"
#include "app/connectedsession.h"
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
    auto *controls = window->findChild<QDockWidget *>(QStringLiteral("controlsDw"));
    ASSERT_NE(controls, nullptr);
    const auto *scroll = qobject_cast<const QScrollArea *>(controls->widget());
    ASSERT_NE(scroll, nullptr);
    // What the column holds for the labbook's view beside Controls' 300
    // pixels.
    const int room = scroll->viewport()->height() - 300 + view->viewport()->height();
    if (room >= rect.bottom()) {
        EXPECT_LE(rect.bottom(), view->viewport()->height())
            << "the newest line takes " << newest.layout()->lineCount() << " lines, " << rect.height()
            << " px; the view shows " << view->viewport()->height() << " px";
    } else {
        // A column too full for the longest line (the fast-pulses board's,
        // under its compensations' knob): no dock in it keeps room the view
        // could have, Controls no more than the room it keeps to open a
        // section, and a line a session tells often (a loss) reads whole.
        const int controlsSpare = scroll->viewport()->height() - 300;
        EXPECT_LE(controlsSpare, ConnectedSession::controlsKept - 300)
            << "Controls keeps " << controlsSpare << " px beyond 300 while the newest line takes " << rect.bottom()
            << " px of the view's " << view->viewport()->height();
        DataLoss_t loss;
        loss.cause = DataLoss_t::StreamGap;
        loss.rows = 1200;
        labbook->onReceiveSessionEvent(makeDataLossEvent(loss));
        QApplication::processEvents();
        const QTextBlock lossLine = view->document()->firstBlock();
        ASSERT_TRUE(lossLine.text().contains(QStringLiteral("Lost data"))) << lossLine.text().toStdString();
        const QRectF lossRect = view->document()->documentLayout()->blockBoundingRect(lossLine);
        EXPECT_LE(lossRect.bottom(), view->viewport()->height())
            << "a loss line takes " << lossLine.layout()->lineCount() << " lines; the view shows "
            << view->viewport()->height() << " px";
    }
    expectControlsRoomy(QSize(300, 300), "beside the labbook");
}

INSTANTIATE_TEST_SUITE_P(Boards, TopDocksOn1280x800, ::testing::ValuesIn(vx4test::topDocksCases()),
                         vx4test::topDocksCaseName);

} // namespace
