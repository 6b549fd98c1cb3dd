// Where a floating panel opens among those already shown: beside or below
// them over the window's plots where there is room, else where it covers none
// of their title bars, at a smaller size if need be, cascaded from the last
// one opened where there is no such place; always on the screen and never at
// its origin.
#include "app/windowfit.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRect>

#include <string>

namespace {

constexpr int title = 28;

std::string placementText(const QRect &rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " + std::to_string(rect.x()) +
           "," + std::to_string(rect.y());
}

// The title bars of `taken` that `placed` covers, as text; empty when none.
std::string coveredTitleBars(const QRect &placed, const QList<QRect> &taken) {
    std::string covered;
    for (const QRect &other : taken) {
        if (placed.intersects(windowfit::titleBar(other, title))) {
            covered += " " + placementText(other);
        }
    }
    return covered;
}

TEST(WindowPlacement, APanelOpensWhereItCoversNoTitleBarElseCascadedOnTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QRect plots(348, 148, 650, 480);
    const struct {
        const char *what;
        QSize size;
        QList<QRect> taken;
        QRect over;
        QRect expected;
        // The smallest size the panel may take.
        QSize least = {200, 150};
        // What it must leave in reach.
        QList<QRect> clear = {};
    } cases[] = {
        {"first", {300, 200}, {}, plots, {352, 152, 300, 200}},
        {"beside the first", {300, 200}, {{352, 152, 300, 200}}, plots, {656, 152, 300, 200}},
        {"no room beside: the screen's top row", {300, 200}, {{352, 152, 500, 200}}, plots, {4, 4, 300, 200}},
        // As a wide panel after the first: no room in either top row.
        {"below the one panel shown", {600, 200}, {{352, 152, 600, 200}}, plots, {352, 356, 600, 200}},
        // Among several, with no room in the top rows: at its smallest size
        // just below the title bar of the one it covers.
        {"below a title bar among several",
         {300, 200},
         {{4, 4, 1272, 120}, {352, 152, 300, 200}, {656, 152, 300, 200}},
         plots,
         {4, 32, 200, 150}},
        {"clear of what stays in reach", {300, 200}, {}, plots, {4, 4, 300, 200}, {200, 150}, {{340, 140, 400, 100}}},
        // Its smallest size covers a title bar everywhere: cascaded from the
        // last one opened, a title bar and a gap further, smaller where the
        // screen ends sooner, from the top where it ends too soon.
        {"no place at all: cascaded from the last",
         {1200, 700},
         {{10, 10, 1260, 300}, {10, 320, 1260, 300}, {10, 630, 1260, 160}, {40, 40, 1200, 700}},
         screen,
         {72, 72, 1200, 700},
         {1200, 700}},
        {"the last near the screen's end: cascaded smaller",
         {1200, 700},
         {{10, 10, 1260, 300}, {10, 320, 1260, 300}, {10, 630, 1260, 160}, {40, 80, 1200, 700}},
         screen,
         {72, 112, 1200, 688},
         {1100, 650}},
        {"the last at the screen's end: cascaded from the top",
         {1200, 700},
         {{10, 10, 1260, 300}, {10, 320, 1260, 300}, {10, 630, 1260, 160}, {40, 90, 1200, 700}},
         screen,
         {72, 32, 1200, 700},
         {1200, 700}},
        {"window at the origin", {300, 200}, {}, screen, {4, 4, 300, 200}},
        {"larger than the screen", {1400, 900}, {}, screen, {4, 4, 1248, 768}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed =
            windowfit::freeFrame(QRect(QPoint(0, 0), c.size), c.least, c.taken, c.clear, c.over, screen, title);
        EXPECT_EQ(placed, c.expected) << placementText(placed);
        EXPECT_TRUE(screen.contains(placed)) << placementText(placed);
        EXPECT_NE(placed.topLeft(), QPoint(0, 0));
        for (const QRect &kept : c.clear) {
            EXPECT_FALSE(placed.intersects(kept)) << placementText(placed) << " covers " << placementText(kept);
        }
        const std::string what = c.what;
        if (what.find("cascaded") == std::string::npos) {
            EXPECT_EQ(coveredTitleBars(placed, c.taken), "") << placementText(placed) << " covers title bars";
        } else if (what.find("from the top") == std::string::npos) {
            // Where no place is free, the last one opened keeps its title
            // bar in view while the screen has room below it.
            EXPECT_FALSE(placed.intersects(windowfit::titleBar(c.taken.last(), title))) << placementText(placed);
        }
    }
}

// Every panel of the largest board opened in turn on a 1280x800 screen, as
// the window lays it out (menu bar, plots, the stimulus dock on the right):
// sixteen of each kind of per-channel panel, each at least 320x240, and two
// more. Each leaves the title bars of those before it in view, and the
// stimulus dock in reach.
TEST(WindowPlacement, EveryPanelOfTheLargestBoardLeavesEveryTitleBarBeforeItInView) {
    const QRect room(0, 22, 1280, 778);
    const QRect plots(348, 155, 650, 635);
    const QList<QRect> stimulus{{1008, 22, 272, 555}};
    const int bar = 20;
    const QSize kinds[] = {{320, 240}, {435, 559}, {703, 240}, {413, 289}};
    QList<QSize> sizes;
    for (const QSize &kind : kinds) {
        for (int channel = 0; channel < 16; ++channel) {
            sizes << kind;
        }
    }
    sizes << QSize(581, 298) << QSize(459, 214);
    QList<QRect> taken;
    for (int k = 0; k < sizes.size(); ++k) {
        SCOPED_TRACE(k);
        const QRect placed =
            windowfit::freeFrame(QRect(QPoint(0, 0), sizes[k]), QSize(320, 240), taken, stimulus, plots, room, bar);
        EXPECT_TRUE(room.contains(placed)) << placementText(placed);
        EXPECT_FALSE(placed.intersects(stimulus.front())) << placementText(placed);
        for (const QRect &other : taken) {
            EXPECT_FALSE(placed.intersects(windowfit::titleBar(other, bar)))
                << placementText(placed) << " covers the title bar of " << placementText(other);
        }
        taken << placed;
    }
}

} // namespace
