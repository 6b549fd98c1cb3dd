// Where a floating panel opens among those already shown: inside the room it
// may cover (the window's plots), anywhere there where it covers no other
// panel, at the size it asks for, else at the size that shows its controls;
// else where it covers none of their title bars, at a smaller size if need
// be; cascaded from the last one opened where there is no such place; always
// inside the room and never at the screen's origin.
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

TEST(WindowPlacement, APanelOpensOverThePlotsWhereItCoversNoTitleBarElseCascaded) {
    const QRect screen(0, 0, 1280, 800);
    const QRect plots(348, 148, 650, 480);
    const struct {
        const char *what;
        QSize size;
        QList<QRect> taken;
        QRect room;
        QRect expected;
        // The smallest size the panel may take.
        QSize least = {200, 150};
        // The size that shows its controls (else its smallest).
        QSize shows = {};
        // What it must leave in reach.
        QList<QRect> clear = {};
    } cases[] = {
        {"first", {300, 200}, {}, plots, {352, 152, 300, 200}},
        {"beside the first", {300, 200}, {{352, 152, 300, 200}}, plots, {656, 152, 300, 200}},
        {"no room beside: below it", {300, 200}, {{352, 152, 500, 200}}, plots, {352, 356, 300, 200}},
        {"below the one panel shown", {600, 200}, {{352, 152, 600, 200}}, plots, {352, 356, 600, 200}},
        // Too large for the room left: at the size that shows its controls,
        // not at its smallest.
        {"lower down, at the size that shows its controls",
         {600, 400},
         {{352, 152, 640, 120}},
         plots,
         {352, 276, 580, 300},
         {176, 131},
         {580, 300}},
        // No free place: at its smallest size just below the title bar of
        // the one it covers.
        {"below a title bar among several",
         {300, 200},
         {{352, 152, 300, 200}, {656, 152, 300, 200}, {352, 356, 300, 200}, {656, 356, 300, 200}},
         plots,
         {352, 180, 200, 150}},
        // No free place and a size that shows its controls larger than its
        // smallest: in the first of the columns of its smallest width that
        // split the room (four of 156 here), just below the highest title
        // bar, as tall as shows its controls short of the next title bar.
        {"in a column of title bars, as tall as the title bar below allows",
         {300, 200},
         {{352, 152, 300, 200}, {656, 152, 300, 200}, {352, 356, 300, 200}, {656, 356, 300, 200}},
         plots,
         {352, 180, 156, 176},
         {150, 100},
         {300, 200}},
        {"in the next column of title bars",
         {300, 200},
         {{352, 152, 300, 200}, {656, 152, 300, 200}, {352, 356, 300, 200}, {656, 356, 300, 200}, {352, 180, 156, 176}},
         plots,
         {512, 180, 156, 176},
         {150, 100},
         {300, 200}},
        {"clear of what stays in reach",
         {300, 200},
         {},
         plots,
         {352, 244, 300, 200},
         {200, 150},
         {},
         {{340, 140, 400, 100}}},
        // Its smallest size covers a title bar everywhere: cascaded from the
        // last one opened, a title bar and a gap further, smaller where the
        // room ends sooner, from the top where it ends too soon.
        {"no place at all: cascaded from the last",
         {1200, 700},
         {{10, 10, 1260, 300}, {10, 320, 1260, 300}, {10, 630, 1260, 160}, {40, 40, 1200, 700}},
         screen,
         {72, 72, 1200, 700},
         {1200, 700}},
        {"the last near the room's end: cascaded smaller",
         {1200, 700},
         {{10, 10, 1260, 300}, {10, 320, 1260, 300}, {10, 630, 1260, 160}, {40, 80, 1200, 700}},
         screen,
         {72, 112, 1200, 688},
         {1100, 650},
         {1200, 700}},
        {"the last at the room's end: cascaded from the top",
         {1200, 700},
         {{10, 10, 1260, 300}, {10, 320, 1260, 300}, {10, 630, 1260, 160}, {40, 90, 1200, 700}},
         screen,
         {72, 4, 1200, 700},
         {1200, 700}},
        {"room at the origin", {300, 200}, {}, screen, {4, 4, 300, 200}},
        {"larger than the room", {1400, 900}, {}, screen, {4, 4, 1272, 792}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const windowfit::FrameSizes_t sizes{c.size, c.shows.isEmpty() ? c.least : c.shows, c.least};
        const QRect placed = windowfit::freeFrame(sizes, c.taken, c.clear, c.room, title);
        EXPECT_EQ(placed, c.expected) << placementText(placed);
        EXPECT_TRUE(c.room.contains(placed)) << placementText(placed);
        EXPECT_NE(placed.topLeft(), QPoint(0, 0));
        for (const QRect &kept : c.clear) {
            EXPECT_FALSE(placed.intersects(kept)) << placementText(placed) << " covers " << placementText(kept);
        }
        const std::string what = c.what;
        if (what.find("cascaded") == std::string::npos) {
            EXPECT_EQ(coveredTitleBars(placed, c.taken), "") << placementText(placed) << " covers title bars";
        } else if (what.find("from the top") == std::string::npos) {
            // Where no place is free, the last one opened keeps its title
            // bar in view while the room has space below it.
            EXPECT_FALSE(placed.intersects(windowfit::titleBar(c.taken.last(), title))) << placementText(placed);
        }
    }
}

// Every panel of a four-channel board opened in turn over the plots of a
// 1280x800 screen, as the window lays it out, with the stimulus dock floating
// over them: four of each kind of per-channel panel and two more. Each leaves the title bars of those before it in
// view, and the stimulus dock in reach.
TEST(WindowPlacement, EveryPanelOfAFourChannelBoardLeavesEveryTitleBarBeforeItInView) {
    const QRect room(348, 155, 650, 635);
    const QList<QRect> stimulus{{800, 500, 190, 120}};
    const int bar = 20;
    // Each kind as the window measures it: the size it asks for, the size
    // that shows its controls, its least size.
    const windowfit::FrameSizes_t kinds[] = {{{320, 240}, {320, 240}, {320, 240}},
                                             {{435, 559}, {434, 557}, {320, 240}},
                                             {{703, 240}, {702, 240}, {320, 240}},
                                             {{413, 289}, {412, 288}, {176, 131}}};
    QList<windowfit::FrameSizes_t> sizes;
    for (const windowfit::FrameSizes_t &kind : kinds) {
        for (int channel = 0; channel < 4; ++channel) {
            sizes << kind;
        }
    }
    sizes << windowfit::FrameSizes_t{{581, 298}, {580, 297}, {176, 131}}
          << windowfit::FrameSizes_t{{459, 214}, {461, 216}, {176, 131}};
    QList<QRect> taken;
    for (int k = 0; k < sizes.size(); ++k) {
        SCOPED_TRACE(k);
        const QRect placed = windowfit::freeFrame(sizes[k], taken, stimulus, room, bar);
        EXPECT_TRUE(room.contains(placed)) << placementText(placed);
        EXPECT_FALSE(placed.intersects(stimulus.front())) << placementText(placed);
        for (const QRect &other : taken) {
            EXPECT_FALSE(placed.intersects(windowfit::titleBar(other, bar)))
                << placementText(placed) << " covers the title bar of " << placementText(other);
        }
        taken << placed;
    }
}

// Panels opened once the plots have no free place left cover the others'
// bodies only: one under the other, each just below the title bar of the one
// before, in as many columns as their smallest width allows, so that the
// plots hold as many title bars as they may. Each case: the panels opened
// while places were free (at the size that shows their controls), then
// those opened later, and how many of all of them the plots hold with every
// title bar in view; a title bar is covered only after that many.
TEST(WindowPlacement, PanelsOpenedOnceThePlotsAreFullStandInColumnsOfTitleBars) {
    struct Kind_t {
        windowfit::FrameSizes_t sizes;
        int count;
    };
    const struct {
        const char *what;
        QRect room;
        int bar;
        QList<Kind_t> kinds;
        // Panels opened, in order, that leave every title bar in view.
        int held;
    } cases[] = {
        // The first panel leaves no place free. Below its title bar, 20
        // pixels high, two columns of 100 across 208 pixels, five panels
        // one under the other in each (at the size that shows their
        // controls, 150 wide, only one column would stand there).
        {"a small room",
         {40, 30, 216, 200},
         20,
         {{{{200, 150}, {200, 150}, {100, 80}}, 1}, {{{160, 120}, {150, 110}, {100, 80}}, 12}},
         11},
        // As the type-24 board's panels measure on a 1280x800 screen, none
        // lower in a column than where it covers none: the first four in two rows at the size that shows their
        // controls,
        // then three columns of title bars: six between the rows, twelve
        // below them.
        {"the sixty-six panels of a sixteen-channel board over 655x656 plots",
         {347, 144, 655, 656},
         20,
         {{{{322, 261}, {322, 261}, {176, 131}}, 16},
          {{{435, 559}, {434, 557}, {176, 131}}, 16},
          {{{703, 261}, {702, 261}, {176, 131}}, 16},
          {{{413, 289}, {412, 288}, {176, 131}}, 16},
          {{{581, 298}, {580, 297}, {176, 131}}, 1},
          {{{462, 217}, {461, 216}, {176, 131}}, 1}},
         58},
        // The same panels as the window measures them: stood in a column,
        // a panel may be as low as a floating one may be (85 pixels: a row
        // of its controls), so eight stand between the rows and fourteen
        // below them, and the plots hold all sixty-six.
        {"the sixty-six panels, each as low as a floating panel may be in a column",
         {347, 144, 655, 656},
         20,
         {{{{322, 261}, {322, 261}, {176, 131}, {176, 85}}, 16},
          {{{435, 559}, {434, 557}, {176, 131}, {176, 85}}, 16},
          {{{703, 261}, {702, 261}, {176, 131}, {176, 85}}, 16},
          {{{413, 289}, {412, 288}, {176, 131}, {176, 85}}, 16},
          {{{581, 298}, {580, 297}, {176, 131}, {176, 85}}, 1},
          {{{462, 217}, {461, 216}, {176, 131}, {176, 85}}, 1}},
         66},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QList<QRect> taken;
        int held = 0;
        for (const Kind_t &kind : c.kinds) {
            for (int k = 0; k < kind.count; ++k) {
                const QRect placed = windowfit::freeFrame(kind.sizes, taken, {}, c.room, c.bar);
                EXPECT_TRUE(c.room.contains(placed)) << placementText(placed);
                bool covers = false;
                for (const QRect &other : taken) {
                    covers = covers || placed.intersects(windowfit::titleBar(other, c.bar));
                }
                if (!covers && held == taken.size()) {
                    ++held;
                }
                taken << placed;
            }
        }
        EXPECT_EQ(held, c.held);
    }
}

} // namespace
