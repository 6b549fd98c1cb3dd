// A panel's content keeps the least width its own layout needs, raised to the
// minimum the panel set on itself, also when it grows while the panel is
// shown (a value written into a label): a panel narrower than that scrolls
// sideways, and no label of it is drawn narrower than its text.
#include "app/windowfit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <string>

namespace {

// The labels of `content` laid out narrower than their text, as text; empty
// when none.
std::string labelsNarrowerThanTheirText(const QWidget &content) {
    std::string squeezed;
    for (const QLabel *label : content.findChildren<QLabel *>()) {
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (label->isVisible() && label->contentsRect().width() < needed) {
            squeezed += " \"" + label->text().toStdString() + "\" " + std::to_string(label->contentsRect().width()) +
                        " of " + std::to_string(needed) + " px";
        }
    }
    return squeezed;
}

TEST(PanelContent, KeepsItsLayoutsLeastWidthAndScrollsSidewaysAsItGrows) {
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.resize(900, 700);
    auto *panel = new QDockWidget(QStringLiteral("Event detection"), &window);
    panel->setObjectName(QStringLiteral("panelContentTestPanel"));
    auto *content = new QWidget;
    auto *grid = new QGridLayout(content);
    grid->addWidget(new QLabel(QStringLiteral("Detected events:")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Average dwell time:")), 1, 0);
    auto *value = new QLabel;
    grid->addWidget(value, 1, 1);
    panel->setWidget(content);
    // As the analysis panels do: a minimum of their own, below what their
    // controls may need.
    const QSize own(320, 240);
    panel->setMinimumSize(own);
    windowfit::makeScrollable(panel);
    window.addDockWidget(Qt::RightDockWidgetArea, panel);
    panel->setFloating(true);
    window.show();
    panel->show();
    panel->resize(200, 300);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const auto *area = qobject_cast<const QScrollArea *>(panel->widget());
    ASSERT_TRUE(area != nullptr && area->widget() == content);

    const char *values[] = {"", "12.5 ms", "123456.789 ms \u00b1 12345.678 ms over 123456 events in 1234.5 s"};
    for (const char *text : values) {
        SCOPED_TRACE(text);
        value->setText(QString::fromUtf8(text));
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_GE(content->width(), own.width());
        EXPECT_GE(content->width(), content->minimumSizeHint().width()) << "the content is squeezed";
        EXPECT_LT(area->viewport()->width(), content->width());
        EXPECT_GT(area->horizontalScrollBar()->maximum(), 0) << "the panel does not scroll sideways";
        EXPECT_EQ(labelsNarrowerThanTheirText(*content), "");
    }
    // The last value needs more than the panel's own minimum.
    EXPECT_GT(content->minimumSizeHint().width(), own.width());
}

} // namespace
