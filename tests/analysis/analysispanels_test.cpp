// The analysis panels offscreen: toolbar states and what they start and stop,
// table views, the CSV export and its failures, the noise report's table and
// export, and the spectrum panel's labels, axes and kept curves.
#include "analysis/analysisexportdialog.h"
#include "analysis/noisereportwidget.h"
#include "analysis/spectrumwidget.h"
#include "plots/analysisplot.h"
#include "tests/analysis/analysistestsupport.h"
#include "tests/analysis/paneltestsupport.h"
#include "tests/support/recordingtestsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <qwt_scale_engine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using vx4test::eventually;
using vx4test::hertz;
using vx4test::RingScript;

// Tests find a toolbar button by its exact tooltip, searching all descendants of the panel, so
// rewording a tooltip in the panel makes this return null. Some callers click the result without
// checking it.
QToolButton *button(QWidget *panel, const char *tooltip) {
    for (QToolButton *b : panel->findChildren<QToolButton *>()) {
        if (b->toolTip() == QLatin1String(tooltip)) {
            return b;
        }
    }
    return nullptr;
}

QString readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
}

// The fourth argument picks the unit's prefix: with 1 the noise table and export show pA, so a
// mean of 3e-12 A is exported as 3.
vx4cl::RangedMeasurement_t picoampere() {
    return vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A");
}

// The ring's tables and `counts` describe the same device: one voltage, two current and one
// general-purpose channel. Change them together, as the panels are built from `counts` while the
// consumers read the ring. Panels and consumers that a test creates locally are gone before these
// members are destroyed.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ring.allocateTables(1, 2, 1)); }

    vx4test::SettingsSandbox settings;
    SampleRing ring;
    const AnalysisWidget::ChannelCounts_t counts{1, 2, 1};
};

TEST_F(PanelTest, ToolbarStartsStopsAndClosingStopsTheAnalysis) {
    struct Case_t {
        const char *name;
        bool perChannel;
    };
    for (const Case_t &c : {Case_t{"whole device", false}, Case_t{"channel 1", true}}) {
        SCOPED_TRACE(c.name);
        // Declared before the panel so that it is destroyed after it, even when a failed assertion
        // leaves the loop body early.
        std::unique_ptr<AnalysisConsumer> consumer;
        std::unique_ptr<AnalysisWidget> panel;
        if (c.perChannel) {
            consumer = std::make_unique<SpectrumConsumer>(nullptr, ring);
            panel = std::make_unique<SpectrumWidget>(1, counts);
        } else {
            consumer = std::make_unique<NoiseReportConsumer>(nullptr, ring);
            auto noise = std::make_unique<NoiseReportWidget>(2, counts);
            noise->initialize({}, {});
            panel = std::move(noise);
        }
        panel->connectConsumer(consumer.get());
        panel->show();
        QToolButton *start = button(panel.get(), "Start analysis");
        QToolButton *reset = button(panel.get(), "Reset analysis");
        QToolButton *stop = button(panel.get(), "Stop analysis");
        ASSERT_TRUE(start && reset && stop);
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(reset->isEnabled());
        EXPECT_FALSE(stop->isEnabled());

        start->click();
        EXPECT_FALSE(start->isEnabled());
        EXPECT_TRUE(start->isChecked());
        EXPECT_TRUE(reset->isEnabled());
        EXPECT_TRUE(stop->isEnabled());
        EXPECT_TRUE(consumer->isRunning());
        // Reset is not a stop: the consumer must still be running after the click.
        reset->click();
        EXPECT_TRUE(consumer->isRunning());

        stop->click();
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(start->isChecked());
        EXPECT_FALSE(stop->isEnabled());
        EXPECT_FALSE(consumer->isRunning());

        // Started again so that hiding and closing have a running analysis to act on.
        start->click();
        ASSERT_TRUE(consumer->isRunning());
        // Hidden for a moment (floated, docked again) or out of sight
        // (tabbed behind another): the analysis goes on.
        panel->hide();
        EXPECT_TRUE(consumer->isRunning());
        panel->show();
        // Closing, unlike hiding, ends the run and puts the toolbar back to idle. The buttons are
        // read again afterwards, so closing must not delete the panel.
        EXPECT_TRUE(panel->close());
        EXPECT_FALSE(consumer->isRunning());
        EXPECT_TRUE(start->isEnabled());
        panel.reset();
    }
}

// A panel is made per channel: its toolbar's images are decoded once and
// shared by every panel, not decoded again for each.
TEST_F(PanelTest, PanelsShareTheirToolbarImages) {
    SpectrumWidget first(0, counts);
    SpectrumWidget second(1, counts);
    for (const char *tooltip : {"Start analysis", "Stop analysis", "Export analysis data to .csv", "Gaussian fit"}) {
        SCOPED_TRACE(tooltip);
        QToolButton *a = button(&first, tooltip);
        QToolButton *b = button(&second, tooltip);
        ASSERT_TRUE(a && b);
        // Null icons share one cache key, so without this check two missing images would pass the
        // comparison below.
        EXPECT_FALSE(a->icon().isNull());
        // Copies of one icon keep its cache key, while icons built separately, even from the same
        // image, get different ones. Equal keys therefore prove sharing and not just equal looks.
        EXPECT_EQ(a->icon().cacheKey(), b->icon().cacheKey());
    }
}

TEST_F(PanelTest, AtMostOneTableIsShownAndThePlotWhenNoneIs) {
    NoiseReportWidget panel(2, counts);
    panel.show();
    QToolButton *data = button(&panel, "View analysis data");
    QToolButton *fit = button(&panel, "View fit values");
    // plot, data, fit: the dock's content holds the three frames in order.
    const QList<QFrame *> frames = panel.widget()->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(frames.size(), 3);
    // Sums up the three frames as one string, such as "--F" when only the fit table shows. A child
    // counts as visible only when its ancestors are shown, hence the panel.show() above.
    auto shown = [&] {
        return QString("%1%2%3")
            .arg(frames[0]->isVisible() ? "P" : "-")
            .arg(frames[1]->isVisible() ? "D" : "-")
            .arg(frames[2]->isVisible() ? "F" : "-");
    };
    EXPECT_EQ(shown(), "P--");
    fit->click();
    EXPECT_EQ(shown(), "--F");
    // Choosing the other table replaces the shown one and unchecks its button. The second click on
    // the same button further down unchecks it too, which leaves no table and brings the plot
    // back.
    data->click();
    EXPECT_EQ(shown(), "-D-");
    EXPECT_FALSE(fit->isChecked());
    data->click();
    EXPECT_EQ(shown(), "P--");
}

// A noise panel of one voltage, two current and one GP channel with one
// result.
std::unique_ptr<NoiseReportWidget> noisePanel(const AnalysisWidget::ChannelCounts_t &counts) {
    auto panel = std::make_unique<NoiseReportWidget>(counts.current, counts);
    panel->initialize({QStringLiteral("Temp")}, {QStringLiteral("C")});
    // The ranges are set before the result because they decide the units it is shown in. The
    // result itself is in unprefixed units: 0.1 V under this range is exported as 100 mV.
    panel->onVoltageRangeChanged(vx4cl::RangedMeasurement_t(-500, 500, 1, 4, "V"));
    panel->onCurrentRangeChanged(picoampere(), 0);
    panel->onCurrentRangeChanged(picoampere(), 1);
    panel->onGpRangeChanged(vx4cl::RangedMeasurement_t(0, 100, 1, 5, "C"), 0);
    NoiseReportConsumer::Result_t r;
    r.voltageMean = {0.1};
    r.voltageStd = {0.0005};
    // The second current channel has no numbers, which gives the table and the export a NaN to
    // render.
    r.currentMean = {3e-12, NAN};
    r.currentStd = {1.234e-12, NAN};
    r.gpMean = {21.5};
    r.gpStd = {0.25};
    panel->onResult(r);
    return panel;
}

TEST_F(PanelTest, TheNoiseTableNamesItsRowsAndShowsNaNAsADash) {
    auto panel = noisePanel(counts);
    auto *table = panel->findChild<QTableWidget *>();
    ASSERT_NE(table, nullptr);
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        rows << table->verticalHeaderItem(r)->text();
    }
    EXPECT_EQ(rows, (QStringList{"Vc", "I Ch. 1", "I Ch. 2", "Temp"}));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "  RMS  ");
    EXPECT_TRUE(table->item(1, 1)->text().contains("pA")) << table->item(1, 1)->text().toStdString();
    // 1.234e-12 A in the picoampere range reads 1.234. Only the start of the text is compared,
    // since the unit follows the number.
    EXPECT_TRUE(table->item(1, 1)->text().startsWith("1.234")) << table->item(1, 1)->text().toStdString();
    EXPECT_EQ(table->item(2, 0)->text(), "-");
    EXPECT_EQ(table->item(2, 1)->text(), "-");

    // With a single current channel the row is plain "I"; the channel number appears in the table
    // above, where there are two.
    NoiseReportWidget single(1, {1, 1, 0});
    single.initialize({}, {});
    auto *singleTable = single.findChild<QTableWidget *>();
    EXPECT_EQ(singleTable->verticalHeaderItem(1)->text(), "I");
}

TEST_F(PanelTest, TheNoiseExportWritesEveryBlockInTheRangesUnits) {
    auto panel = noisePanel(counts);
    const QStringList lines = panel->exportText().split('\n');
    // The seven lines checked below, plus whatever follows the last line break, make at least
    // eight pieces. The assertion also keeps the indexing below in bounds.
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], "Channel:,Mean voltage [mV]:,Voltage std [mV]:");
    EXPECT_EQ(lines[1], "1,100,0.5");
    EXPECT_EQ(lines[2], "Channel:,Mean current [pA]:,Current std [pA]:");
    EXPECT_EQ(lines[3], "1,3,1.234");
    // The export writes NaN as "nan", where the table shows a dash.
    EXPECT_EQ(lines[4], "2,nan,nan");
    // This range scales nothing, so 21.5 stays 21.5, and the missing prefix leaves a blank before
    // the C.
    EXPECT_EQ(lines[5], "Temp:,Mean value [ C]:,Value std [ C]:");
    EXPECT_EQ(lines[6], "1,21.5,0.25");
}

// A field that would split a column, or a line, is quoted; nothing else is.
TEST(CsvField, QuotesOnlyWhatWouldSplitAColumnOrALine) {
    // Quoting depends on the separator in use: "Series 1, lin" is quoted for a comma but not for a
    // semicolon. A double quote, a line feed or a carriage return forces quoting even when the
    // separator is absent from the text, and inner double quotes are doubled.
    const struct {
        const char *text;
        const char *separator;
        const char *field;
    } cases[] = {
        {"Series 1", ",", "Series 1"},
        {"Series 1, lin", ",", "\"Series 1, lin\""},
        {"Series 1, lin", ";", "Series 1, lin"},
        {"a;b", ";", "\"a;b\""},
        {"a\tb", "\t", "\"a\tb\""},
        {"a\tb", ",", "a\tb"},
        {"5 \"wide\"", ",", "\"5 \"\"wide\"\"\""},
        {"two\nlines", ";", "\"two\nlines\""},
        {"cr\r", ",", "\"cr\r\""},
        {"", ",", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(csvField(QString::fromUtf8(c.text), QString::fromUtf8(c.separator)), QString::fromUtf8(c.field))
            << c.text;
    }
}

// Whatever the separator, the written file reads back (RFC 4180) into the
// columns of every block, a general-purpose channel's name holding the
// separator, double quotes and a line break included.
TEST_F(PanelTest, TheNoiseExportReadsBackIntoItsColumnsWithEverySeparator) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Holds a comma, a semicolon and a tab, so each of the three separators has something in the
    // name that would split the column if left unquoted.
    const QString name = QString::fromUtf8("Temp, \"inner\";\tsecond\nline");
    const struct {
        int stored;
        const char *separator;
    } separators[] = {{0, ","}, {1, ";"}, {2, "\t"}};
    for (const auto &c : separators) {
        SCOPED_TRACE(c.stored);
        NoiseReportWidget panel(counts.current, counts);
        panel.initialize({name}, {QStringLiteral("C")});
        panel.onGpRangeChanged(vx4cl::RangedMeasurement_t(0, 100, 1, 5, "C"), 0);
        NoiseReportConsumer::Result_t r;
        r.voltageMean = {0.1};
        r.voltageStd = {0.0005};
        r.currentMean = {3e-12, 4e-12};
        r.currentStd = {1e-12, 2e-12};
        r.gpMean = {21.5};
        r.gpStd = {0.25};
        panel.onResult(r);
        // The folder and name entries start with the export key that is given to the dialog below,
        // while the separator entry is common to all keys. A file name per separator means that no
        // run finds the file of an earlier one.
        QSettings().setValue("Analysis/Online/Settings/noiseReportExportPath", tmp.path() + "/");
        QSettings().setValue("Analysis/Online/Settings/noiseReportExportName", QStringLiteral("noise%1").arg(c.stored));
        QSettings().setValue("Analysis/Online/Settings/exportSeparator", c.stored);
        panel.exportDialog()->setExportKey("noiseReport");
        panel.exportDialog()->accept();
        const std::vector<QStringList> rows = vx4test::readCsvText(
            readAll(tmp.filePath(QStringLiteral("noise%1.csv").arg(c.stored))), QString::fromUtf8(c.separator));
        // One title row, then a heading and one row for voltage, a heading and two rows for
        // current, and a heading and one row for the general-purpose channel: 8 in all. The line
        // break in the name would add a row if it were not quoted.
        ASSERT_EQ(rows.size(), 1u + 2 + 3 + 2);
        EXPECT_EQ(rows[0], (QStringList{"Analysis:", "Noise Report"}));
        // Starts at 1 because the title row has two fields, while the rows of the blocks have
        // three.
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].size(), 3) << rows[i].join('|').toStdString();
        }
        EXPECT_EQ(rows[6], (QStringList{name + ":", "Mean value [ C]:", "Value std [ C]:"}));
        EXPECT_EQ(rows[7], (QStringList{"1", "21.5", "0.25"}));
    }
}

TEST_F(PanelTest, ExportWritesNewAppendsOverwritesOrLeavesTheFile) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // An ordinary file used as a parent folder below: no folder can be created under it, which
    // forces the error case.
    const QString file = tmp.filePath("blocker");
    QFile(file).open(QIODevice::WriteOnly);
    struct Case_t {
        const char *name;
        QString folder;
        const char *existing; // null: no file
        // What the prompt replies when the file exists. The cases without a file answer DoNotSave
        // and still expect an export, so they pass only if that answer has no effect there.
        AnalysisWidget::ExistingFile_t answer;
        bool exported;
        bool appended;
        QString error;
    };
    const Case_t cases[] = {
        {"new file in new folders", tmp.filePath("a/b/"), nullptr, AnalysisWidget::DoNotSave, true, false, ""},
        {"folder without a slash", tmp.filePath("c"), nullptr, AnalysisWidget::DoNotSave, true, false, ""},
        {"append", tmp.filePath("d/"), "old\n", AnalysisWidget::Append, true, true, ""},
        {"overwrite", tmp.filePath("e/"), "old\n", AnalysisWidget::Overwrite, true, false, ""},
        {"do not save", tmp.filePath("f/"), "old\n", AnalysisWidget::DoNotSave, false, false, ""},
        {"folder not creatable", file + "/g/", nullptr, AnalysisWidget::DoNotSave, false, false,
         "Unable to write to dir " + file + "/g/"},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = noisePanel(counts);
        QString error;
        panel->setErrorReporter([&](const QString &message) { error = message; });
        panel->setExistingFilePrompt([&] { return c.answer; });
        QSettings().setValue("Analysis/Online/Settings/noiseReportExportPath", c.folder);
        QSettings().setValue("Analysis/Online/Settings/noiseReportExportName", "noise");
        QSettings().setValue("Analysis/Online/Settings/exportSeparator", 0);
        panel->exportDialog()->setExportKey("noiseReport");
        // Gives the same path whether or not the folder ends in a slash, so the case without one
        // checks that the panel adds it.
        const QString path = QDir(c.folder).filePath("noise.csv");
        if (c.existing != nullptr) {
            QDir().mkpath(c.folder);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.existing);
        }
        panel->exportDialog()->accept();
        // The file is the export text under a title line. Appending writes that title again after
        // the old content, so "old\n" is followed by a complete export.
        const QString expected = "Analysis:,Noise Report\n" + panel->exportText();
        // Declining to save is not an error: the message stays empty and the old content stays as
        // it was.
        EXPECT_EQ(error, c.error);
        if (c.exported) {
            EXPECT_EQ(readAll(path), (c.appended ? QString(c.existing) : QString()) + expected);
        } else if (c.existing != nullptr) {
            EXPECT_EQ(readAll(path), c.existing);
        } else {
            EXPECT_FALSE(QFile::exists(path));
        }
    }
}

TEST_F(PanelTest, AnExportThatCannotBeWrittenIsReported) {
    QTemporaryDir tmp;
    // A folder where the file should be: it exists and cannot be opened.
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("noise.csv")));
    auto panel = noisePanel(counts);
    QString error;
    panel->setErrorReporter([&](const QString &message) { error = message; });
    // Overwrite carries the export past the prompt, so that it reaches the attempt to open the
    // path, which fails on a folder.
    panel->setExistingFilePrompt([] { return AnalysisWidget::Overwrite; });
    QSettings().setValue("Analysis/Online/Settings/noiseReportExportPath", tmp.path());
    QSettings().setValue("Analysis/Online/Settings/noiseReportExportName", "noise");
    panel->exportDialog()->setExportKey("noiseReport");
    panel->exportDialog()->accept();
    EXPECT_EQ(error, "Cannot open the file for writing");
}

TEST_F(PanelTest, TheSeparatorFollowsTheStoreOrTheLocaleAndAnEmptyNameCannotBeAccepted) {
    struct Case_t {
        QVariant stored;
        QLocale locale;
        QString separator;
    };
    // An invalid variant means nothing is stored, and the locale decides: German, with its decimal
    // comma, gets a semicolon. A stored index wins over the locale, so 0 gives a comma even in
    // German.
    const Case_t cases[] = {
        {QVariant(), QLocale(QLocale::English), ","},
        {QVariant(), QLocale(QLocale::German), ";"},
        {QVariant(0), QLocale(QLocale::German), ","},
        {QVariant(2), QLocale(QLocale::English), "\t"},
    };
    for (const Case_t &c : cases) {
        // Clears what the previous case stored, otherwise the locale would not be consulted.
        QSettings().remove("Analysis/Online/Settings/exportSeparator");
        if (c.stored.isValid()) {
            QSettings().setValue("Analysis/Online/Settings/exportSeparator", c.stored);
        }
        AnalysisExportDialog dialog(c.locale);
        EXPECT_EQ(dialog.getSeparator(), c.separator) << c.locale.name().toStdString();
    }
    AnalysisExportDialog dialog;
    // Nothing is stored for this key in the sandboxed settings, so the default name and folder
    // show.
    dialog.setExportKey("spectrum");
    EXPECT_EQ(dialog.getName(), "file");
    EXPECT_EQ(dialog.getPath(), QDir::homePath() + "/Vexa4/Analysis/");
    QLineEdit *name = nullptr;
    for (QLineEdit *edit : dialog.findChildren<QLineEdit *>()) {
        // The name field is recognised by being editable. If several editable fields existed, the
        // last one found would be used.
        if (!edit->isReadOnly()) {
            name = edit;
        }
    }
    ASSERT_NE(name, nullptr);
    name->setText("");
    QPushButton *ok = nullptr;
    for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
        if (b->text() == "OK") {
            ok = b;
        }
    }
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->isEnabled());
}

// Two panels, one per current channel, share a single consumer, so a test can see how starting or
// stopping one channel affects the other.
class SpectrumPanelTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        consumer = std::make_unique<SpectrumConsumer>(nullptr, ring);
        // The rate and the picoampere ranges are in place before a panel connects or starts; the
        // pA in the expected axis labels comes from these ranges.
        consumer->onSamplingRateChanged(hertz(10000), hertz(10000));
        consumer->onCurrentRangeChanged(picoampere(), 0);
        consumer->onCurrentRangeChanged(picoampere(), 1);
        for (int c = 0; c < 2; ++c) {
            panels.push_back(std::make_unique<SpectrumWidget>(c, counts));
            panels.back()->connectConsumer(consumer.get());
        }
    }
    void TearDown() override {
        // Panels go first because they are connected to the consumer, and the consumer goes before
        // the ring it reads, which the base fixture owns.
        panels.clear();
        consumer.reset();
    }

    // Feeds sines until the panel has drawn `count` more results.
    void feedUntilDrawn(RingScript &script, SpectrumWidget &panel, double amplitude) {
        // The panel counts as redrawn once its values are not empty and differ from this snapshot,
        // so one changed drawing is enough. Without the snapshot, a second call would return on
        // the old curve.
        const std::vector<double> before = panel.shownValues();
        // A failure here leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(eventually([&] {
            // The script keeps counting rows across calls, so the sine runs on without a jump. At
            // 10 kHz, 0.3 rad per row is about 477 Hz. Events are processed after each write, as
            // results reach the panel through this thread's event loop.
            script.write(1000, [&](uint64_t row, uint32_t k) { return amplitude * std::sin(0.3 * double(row + k)); });
            QCoreApplication::processEvents();
            return !panel.shownValues().empty() && panel.shownValues() != before;
        }));
    }

    std::unique_ptr<SpectrumConsumer> consumer;
    std::vector<std::unique_ptr<SpectrumWidget>> panels;
};

TEST_F(SpectrumPanelTest, LabelsFollowSquaredAndExportWaitsForAResult) {
    SpectrumWidget &panel = *panels[0];
    QToolButton *exportButton = button(&panel, "Export analysis data to .csv");
    ASSERT_NE(exportButton, nullptr);
    EXPECT_FALSE(exportButton->isEnabled());

    auto *bins = panel.findChild<QComboBox *>();
    bins->setCurrentText("512");
    panel.show();
    RingScript script(ring);
    button(&panel, "Start analysis")->click();
    feedUntilDrawn(script, panel, 10.0);
    EXPECT_TRUE(exportButton->isEnabled());
    EXPECT_EQ(panel.plot()->yLabel(), QString("[pA") + QChar(0x00B2) + "/Hz]");
    const double squaredPeak = *std::max_element(panel.shownValues().begin(), panel.shownValues().end());

    // The first label shows that "Squared" starts checked, so this click turns it off.
    for (QCheckBox *box : panel.findChildren<QCheckBox *>()) {
        if (box->text() == "Squared") {
            box->click();
        }
    }
    feedUntilDrawn(script, panel, 10.0);
    EXPECT_EQ(panel.plot()->yLabel(), QString("[pA/") + QChar(0x221A) + "Hz]");
    const double rootPeak = *std::max_element(panel.shownValues().begin(), panel.shownValues().end());
    // The sine's amplitude is the same in both runs, so the peak without squaring should be the
    // root of the squared one: a squared peak of 4 would give 2. The 5 % margin allows for the two
    // results coming from different stretches of data.
    EXPECT_NEAR(rootPeak, std::sqrt(squaredPeak), 0.05 * std::sqrt(squaredPeak));

    const QStringList lines = panel.exportText().split('\n');
    // Channels are counted from 1 in the export, so panel 0 writes 1.
    EXPECT_EQ(lines[0], "Current Channel:,1,");
    EXPECT_TRUE(lines[1].startsWith("Frequency [Hz],Current Squared Module [pA/")) << lines[1].toStdString();
    // A length of 512 gives 256 + 3 = 259 pieces, of which two are the heading lines checked
    // above.
    EXPECT_EQ(lines.size(), 256 + 3);
}

TEST_F(SpectrumPanelTest, LogAxesSwitchIndependently) {
    SpectrumWidget &panel = *panels[0];
    auto box = [&](const char *text) {
        for (QCheckBox *b : panel.findChildren<QCheckBox *>()) {
            if (b->text() == QLatin1String(text)) {
                return b;
            }
        }
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        return static_cast<QCheckBox *>(nullptr);
    };
    // The plot's scale engine tells the axis type: the cast gives null for anything but a
    // logarithmic engine.
    auto isLog = [&](int axis) {
        return dynamic_cast<const QwtLogScaleEngine *>(panel.plot()->axisScaleEngine(axis)) != nullptr;
    };
    box("Log X-axis")->click();
    EXPECT_TRUE(isLog(QwtPlot::xBottom));
    EXPECT_FALSE(isLog(QwtPlot::yLeft));
    // Kept to show that switching the Y axis leaves the X axis's engine object in place, not
    // merely replaced by another logarithmic one.
    const QwtScaleEngine *xEngine = panel.plot()->axisScaleEngine(QwtPlot::xBottom);
    box("Log Y-axis")->click();
    EXPECT_TRUE(isLog(QwtPlot::yLeft));
    EXPECT_EQ(panel.plot()->axisScaleEngine(QwtPlot::xBottom), xEngine);
    box("Log X-axis")->click();
    EXPECT_FALSE(isLog(QwtPlot::xBottom));
    EXPECT_TRUE(isLog(QwtPlot::yLeft));
}

TEST_F(SpectrumPanelTest, AStoppedPanelKeepsItsCurveWhileAnotherChannelRuns) {
    RingScript script(ring);
    for (auto &panel : panels) {
        panel->findChild<QComboBox *>()->setCurrentText("512");
        panel->show();
        button(panel.get(), "Start analysis")->click();
    }
    feedUntilDrawn(script, *panels[1], 10.0);
    // Both channels stop before the snapshot, so no run is active while the curve to be kept is
    // copied.
    button(panels[1].get(), "Stop analysis")->click();
    button(panels[0].get(), "Stop analysis")->click();
    const std::vector<double> kept = panels[1]->shownValues();
    const std::vector<double> keptFrequencies = panels[1]->shownFrequencies();

    // A new length resets channel 1 in the consumer; channel 0's new run
    // resets every channel and sends results.
    panels[1]->findChild<QComboBox *>()->setCurrentText("1024");
    button(panels[0].get(), "Start analysis")->click();
    // Two redraws at different amplitudes give results meant for the stopped panel time to arrive,
    // and would make a leaked curve differ from the kept one.
    feedUntilDrawn(script, *panels[0], 50.0);
    feedUntilDrawn(script, *panels[0], 10.0);
    EXPECT_EQ(panels[1]->shownValues(), kept);
    // The frequencies are compared as well, because the new length of 1024 would change them even
    // if the values were left alone.
    EXPECT_EQ(panels[1]->shownFrequencies(), keptFrequencies);
}

} // namespace
