/*
 * Builds the information dialogs without running them modally and reads back what they would show:
 * title, text lines, logo, buttons and position. The helpers sort labels by whether they carry a
 * pixmap, so a label with an image counts as the logo and the others as text. Pointers they return
 * belong to the dialog and are null when nothing matches, hence the ASSERT_NE before they are
 * dereferenced. Images come from compiled-in resources, which are checked on their own first. The
 * last test puts the logo widget in a real window and resizes it, processing events so that the
 * layout catches up.
 */
#include "resources/resources.h"
#include "tests/widgets/shownpixmap.h"
#include "widgets/aboutdialog.h"
#include "widgets/deviceinfodialog.h"
#include "widgets/messagedialog.h"
#include "widgets/ostrevinlogowidget.h"
#include "widgets/supportdialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>

namespace {

using vx4test::shownPixmap;

// The dialog's text lines in layout order (the logo label has no text).
QStringList lines(const QDialog &dialog) {
    // Walks just the top-level layout items. Spacers and nested layouts have no widget, the cast
    // of null stays null, and they are skipped together with the button box. Labels with empty
    // text are kept, so blank lines show up as "" in the expected lists.
    QStringList out;
    QLayout *layout = dialog.layout();
    for (int i = 0; i < layout->count(); ++i) {
        const auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget());
        if (label != nullptr && shownPixmap(*label).isNull()) {
            out << label->text();
        }
    }
    return out;
}

// The logo label, when the dialog shows one.
const QLabel *logo(const QDialog &dialog) {
    // Unlike lines(), this searches the dialog at any depth and stops at the first label with an
    // image.
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        if (!shownPixmap(*label).isNull()) {
            return label;
        }
    }
    return nullptr;
}

QPushButton *okButton(const QDialog &dialog) {
    // The result is null both without a button box and for a box that has no Ok button.
    auto *box = dialog.findChild<QDialogButtonBox *>();
    return box ? box->button(QDialogButtonBox::Ok) : nullptr;
}

TEST(Resources, EveryImageTheWidgetsLoadIsCompiledIn) {
    // Has to precede the loads: QPixmap doesn't fail on an unknown path, it just stays null, which
    // is what the loop looks for.
    vx4::initResources();
    for (const char *path :
         {":/imgs/activation button on.png", ":/imgs/activation button off.png", ":/imgs/logo_with_name.png"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(QPixmap(path).isNull());
    }
}

TEST(MessageDialog, LogoTextsAndOkButton) {
    MessageDialog dialog("Note", true, nullptr);
    dialog.addText("first line");
    // The tags must survive: the label text is expected unchanged and its format is plain text, so
    // they appear as typed.
    dialog.addText("<b>second</b> line");
    dialog.addButtons();

    EXPECT_EQ(dialog.windowTitle(), "Note");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    ASSERT_NE(logo(dialog), nullptr);
    EXPECT_EQ(shownPixmap(*logo(dialog)).width(), 381);
    EXPECT_EQ(lines(dialog), (QStringList{"first line", "<b>second</b> line"}));
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        if (shownPixmap(*label).isNull()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
        }
    }

    ASSERT_NE(okButton(dialog), nullptr);
    // Shown first so that isVisible being false afterwards proves the click closed it; a dialog
    // never shown would pass anyway.
    dialog.show();
    okButton(dialog)->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(MessageDialog, WithoutLogo) {
    MessageDialog dialog("Help", false, nullptr);
    dialog.addText("Only text");
    EXPECT_EQ(logo(dialog), nullptr);
    EXPECT_EQ(lines(dialog), QStringList{"Only text"});
}

TEST(MessageDialog, CentersOverTheReference) {
    QWidget window;
    window.setGeometry(100, 50, 1000, 700);
    MessageDialog dialog("Note", false, nullptr);
    dialog.addText("A short help note");
    dialog.addButtons();
    // centerOn gives the dialog this size and splits the leftover space evenly. A hint 300 wide,
    // for instance, would put x at 100 + (1000 - 300) / 2 = 450.
    const QSize hint = dialog.sizeHint();
    dialog.centerOn(&window);
    EXPECT_EQ(dialog.size(), hint);
    EXPECT_EQ(dialog.x(), 100 + (1000 - hint.width()) / 2);
    EXPECT_EQ(dialog.y(), 50 + (700 - hint.height()) / 2);

    const QPoint before = dialog.pos();
    // Without a reference widget the position must stay as it was.
    dialog.centerOn(nullptr);
    EXPECT_EQ(dialog.pos(), before);
}

TEST(AboutDialog, VersionAndMaker) {
    QWidget window;
    window.setGeometry(0, 0, 1200, 900);
    AboutDialog dialog(&window);
    EXPECT_EQ(dialog.windowTitle(), "About Vexa4");
    EXPECT_NE(logo(dialog), nullptr);
    const QStringList texts = lines(dialog);
    // An assertion rather than an expectation, because the lines below index up to texts[4].
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts[0], "Version 1.11.8");
    EXPECT_EQ(texts[1], "Copyright (C) 2018-2025 Ostrevin S.R.L.");
    EXPECT_EQ(texts[2], "info@ostrevin.com");
    EXPECT_EQ(texts[3], "www.ostrevin.com");
    EXPECT_EQ(texts[4], "Powered by Qt https://www.qt.io");
    EXPECT_NE(okButton(dialog), nullptr);
    // The window starts at x = 0, so half the leftover width is the whole offset. No centerOn call
    // is made here: the constructor centers over its parent.
    EXPECT_EQ(dialog.x(), (1200 - dialog.width()) / 2);
}

TEST(SupportDialog, WhereToWriteAndWhatToAttach) {
    SupportDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Support");
    EXPECT_NE(logo(dialog), nullptr);
    // The log folder depends on the user running the test, so its line is built from the home path
    // at run time.
    EXPECT_EQ(lines(dialog),
              (QStringList{"For support or bug reporting please contact the email address", "support@ostrevin.com",
                           "In bug report emails please briefly describe the bug, include",
                           "the information available in Device Info dialog and attach",
                           "the last error log in " + QDir::homePath() + "/Vexa4/Logs/"}));
}

TEST(DeviceInfoDialog, LinesByConnectionAndResult) {
    const QStringList noDevice{"No device connected", "", "Please plug a device in to get its information", ""};
    const QStringList failed{"Error getting the device info", "",
                             "Please restart restart Vexa4 and unplug/replug your device and try again", ""};
    // An empty id gives the no-device lines even with a nonzero result. With an id, a nonzero
    // result gives the failure lines and the identity is ignored, as the row holding {8, 2, 129}
    // shows. The connected flag then changes just the suffix of the first line. The value
    // 4294967295 would read as -1 if it passed through a signed 32-bit integer.
    const struct {
        const char *name;
        bool connected;
        QString id;
        int result;
        DeviceInfoDialog::Identity_t identity;
        QStringList texts;
        bool copyable;
    } cases[] = {
        {"nothing listed", false, "", 0, {}, noDevice, false},
        {"nothing listed, result ignored", false, "", 0x20007, {}, noDevice, false},
        {"listed device",
         false,
         "SIM00001",
         0,
         {8, 2, 129},
         {"Device ID: SIM00001 (not connected)", "Device version: 8", "Device subversion: 2", "Firmware version: 129"},
         true},
        {"connected device",
         true,
         "SIM00002",
         0,
         {3, 5, 135},
         {"Device ID: SIM00002 (connected)", "Device version: 3", "Device subversion: 5", "Firmware version: 135"},
         true},
        {"largest numbers stay unsigned",
         true,
         "SIM00003",
         0,
         {255, 128, 4294967295u},
         {"Device ID: SIM00003 (connected)", "Device version: 255", "Device subversion: 128",
          "Firmware version: 4294967295"},
         true},
        {"identity not read", false, "SIM00001", 0x20007, {8, 2, 129}, failed, false},
        {"connected, query failed", true, "SIM00001", 0x30004, {}, failed, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceInfoDialog dialog(c.connected, c.id, c.result, c.identity, nullptr);
        EXPECT_EQ(dialog.windowTitle(), "Device Info");
        EXPECT_NE(logo(dialog), nullptr);
        EXPECT_EQ(lines(dialog), c.texts);
        // Looked up by object name, because the OK button is a QPushButton too.
        auto *copy = dialog.findChild<QPushButton *>("copyButton");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->text(), "copy information to clipboard");
        // The button exists in each case and is merely hidden when there is nothing to copy. The
        // dialog isn't shown here, so isHidden is asked rather than isVisible.
        EXPECT_EQ(!copy->isHidden(), c.copyable);
        EXPECT_NE(okButton(dialog), nullptr);
    }
}

TEST(DeviceInfoDialog, CopiesTheFourLines) {
    // The id carries markup to check that it reaches both the labels and the clipboard as typed.
    DeviceInfoDialog dialog(true, "<i>SIM00001</i>", 0, {3, 5, 135}, nullptr);
    QApplication::clipboard()->clear();
    dialog.findChild<QPushButton *>("copyButton")->click();
    // The lines are joined by newlines with none after the last.
    EXPECT_EQ(QApplication::clipboard()->text(), "Device ID: <i>SIM00001</i> (connected)\nDevice version: 3\n"
                                                 "Device subversion: 5\nFirmware version: 135");
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        if (shownPixmap(*label).isNull()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
}

TEST(OstrevinLogoWidget, LogoFollowsTheWidthAndNeverBlocksShrinking) {
    QMainWindow window;
    auto *logoWidget = new OstrevinLogoWidget;
    // The window takes ownership of the widget, so it isn't deleted here.
    window.setCentralWidget(logoWidget);
    auto *label = logoWidget->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    // No image is set until the widget has been laid out, since its size depends on the width.
    EXPECT_TRUE(shownPixmap(*label).isNull());

    window.resize(1400, 800);
    window.show();
    QApplication::processEvents();
    // The image is 12 pixels narrower than the widget; a widget 1400 wide would show one of 1388.
    EXPECT_EQ(shownPixmap(*label).width(), logoWidget->width() - 12);
    EXPECT_GT(shownPixmap(*label).width(), 1000);

    // A QLabel normally asks for at least the size of its pixmap, which would hold the window at
    // its earlier width. Reaching 320 shows that the large image doesn't limit shrinking.
    window.resize(320, 240);
    QApplication::processEvents();
    EXPECT_EQ(window.width(), 320);
    EXPECT_EQ(shownPixmap(*label).width(), logoWidget->width() - 12);
    EXPECT_LT(window.minimumSizeHint().width(), 320);
}

} // namespace
