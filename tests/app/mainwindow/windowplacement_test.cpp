// Where a floating panel opens among those already shown: beside or below
// them over the window's plots where there is room, cascaded where there is
// none, always on the screen and never at its origin.
#include "app/windowfit.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRect>

#include <string>

namespace {

std::string placementText(const QRect &rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " + std::to_string(rect.x()) +
           "," + std::to_string(rect.y());
}

TEST(WindowPlacement, APanelOpensWhereItCoversNoOtherElseCascadedOnTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QRect plots(348, 148, 650, 480);
    const struct {
        const char *what;
        QSize size;
        QList<QRect> taken;
        QRect over;
        QRect expected;
    } cases[] = {
        {"first", {300, 200}, {}, plots, {372, 172, 300, 200}},
        {"beside the first", {300, 200}, {{372, 172, 300, 200}}, plots, {676, 172, 300, 200}},
        {"below, no room beside", {300, 200}, {{372, 172, 500, 200}}, plots, {372, 376, 300, 200}},
        {"beside the second row's",
         {200, 200},
         {{372, 172, 500, 200}, {372, 376, 300, 200}},
         plots,
         {676, 376, 200, 200}},
        {"no room: cascaded", {300, 200}, {{348, 148, 650, 480}}, plots, {372, 172, 300, 200}},
        {"window at the origin", {300, 200}, {}, screen, {24, 24, 300, 200}},
        {"larger than the screen", {1400, 900}, {}, screen, {24, 24, 1256, 776}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int cascade = 0;
        const QRect placed = windowfit::freeFrame(QRect(QPoint(0, 0), c.size), c.taken, c.over, screen, cascade);
        EXPECT_EQ(placed, c.expected) << placementText(placed);
        EXPECT_TRUE(screen.contains(placed)) << placementText(placed);
        EXPECT_NE(placed.topLeft(), QPoint(0, 0));
        for (const QRect &other : c.taken) {
            if (c.taken.size() > 1 || other != QRect(348, 148, 650, 480)) {
                EXPECT_FALSE(placed.intersects(other)) << placementText(placed) << " covers " << placementText(other);
            }
        }
    }
}

// Without room, each further panel opens a step down and right of the one
// before, so that every title bar stays in view.
TEST(WindowPlacement, PanelsWithoutRoomCascadeByTheirTopLeftCorners) {
    const QRect screen(0, 0, 1280, 800);
    const QRect plots(348, 148, 650, 480);
    const QList<QRect> full{plots};
    int cascade = 0;
    QList<QPoint> corners;
    for (int k = 0; k < 3; ++k) {
        corners << windowfit::freeFrame(QRect(0, 0, 400, 300), full, plots, screen, cascade).topLeft();
    }
    EXPECT_EQ(corners, (QList<QPoint>{{372, 172}, {396, 196}, {420, 220}}));
    EXPECT_EQ(cascade, 3);
}

} // namespace
