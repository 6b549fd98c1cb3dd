// Protocol parameter files: the text written, the dock's round trip, every
// refused file leaving the dock as it was, and a failed write leaving the
// older file whole.
#include "controls/fastpulsescustomprotocolwidget.h"
#include "controls/protocolparameterfile.h"
#include "tests/controls/protocoldocktestsupport.h"
#include "widgets/steppedspinbox.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vx4test {
namespace {

using Pool = ProtocolDockWidget;

// A file that cannot be opened reads as empty, so comparing the result with non-empty text also
// fails when the file is missing.
QByteArray contentsOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly alone truncates, so a path can be reused from one case to the next. The
// text reaches the disk when the QFile closes on return, before any reader opens the path.
bool writeText(const QString &path, const QByteArray &text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

TEST(ProtocolFileText, MatchesTheGoldenFile) {
    ProtocolFile_t file;
    // The header is part of the struct, not something the formatter adds: this file carries 4 and
    // 3 where the dock in the tests below writes 8 and 2.
    file.header = {4, 3, 129};
    file.protocol = 3;
    file.parameters = {{"Vhold", -70}, {"Vpulse", 20}, {"Thold", 100}, {"Tpulse", 50.5}};
    EXPECT_EQ(formatProtocolFile(file), contentsOf(VEXA4_CONTROLS_TEST_DATA "/protocol3.txt"));
}

TEST(ProtocolFileText, ValuesReadBackExactly) {
    struct Case_t {
        double value;
        const char *text;
    };
    // Each text is the shortest that parses back to the same double. 1234567 needs seven digits:
    // with six it would become 1.23457e+06 and read back as 1234570.
    const Case_t cases[] = {{-70, "-70"},         {0.5, "0.5"},       {1e6, "1e+06"},
                            {1234567, "1234567"}, {0.0625, "0.0625"}, {-0.001, "-0.001"}};
    for (const Case_t &c : cases) {
        EXPECT_EQ(protocolValueText(c.value), c.text);
        EXPECT_EQ(QString(c.text).toDouble(), c.value);
    }
}

class ProtocolFileTest : public ProtocolDockTest {
protected:
    // The dock's state a refused file must leave alone.
    struct Shown_t {
        int protocol;
        // The boxes of all pools in one row, pool after pool. They are taken whatever protocol is
        // selected, so a change to a parameter the protocol does not use is noticed too.
        std::vector<double> values;
        bool operator==(const Shown_t &o) const { return protocol == o.protocol && values == o.values; }
    };
    Shown_t shown() const {
        Shown_t out{dock->protocolCombo()->currentIndex(), {}};
        for (int p = 0; p < ProtocolDockWidget::PoolsNum; ++p) {
            // A null box marks the end of a pool, so no pool size is written here and a parameter
            // added to a pool is covered without a change.
            for (int i = 0; dock->parameterBox(static_cast<Pool::Pool_t>(p), i) != nullptr; ++i) {
                out.values.push_back(value(static_cast<Pool::Pool_t>(p), i));
            }
        }
        return out;
    }
    QString path(const char *name) const { return home.path() + "/" + name; }
};

// A time of 1234567 ms is not one of six digits: it still comes back exactly.
TEST_F(ProtocolFileTest, WhatTheDockWritesItReadsBack) {
    makeDock();
    dock->protocolCombo()->setCurrentIndex(Ramp);
    setValue(Pool::Voltages, Vhold, -70);
    setValue(Pool::Voltages, Vfinal, 120.5);
    setValue(Pool::Voltages, Vinit, -0.125);
    setValue(Pool::Times, Tramp, 1234567);
    setValue(Pool::Adimensionals, NR, 7);
    ASSERT_TRUE(dock->writeProtocolFile(path("ramp.txt")));
    // Thold and Tpulse were not set above, so their 100 is what the dock started with. The
    // parameters come out pool by pool: voltages, times, then the adimensional NR.
    EXPECT_EQ(contentsOf(path("ramp.txt")), QByteArray("Compatibility:\nversion: 8\nsubversion: 2\nfirmware: 129\n\n"
                                                       "protocol: 4\nVhold: -70\nVfinal: 120.5\nVinit: -0.125\n"
                                                       "Thold: 100\nTpulse: 100\nTramp: 1234567\nNR: 7\n"));
    const Shown_t written = shown();

    // Moves the protocol and two of the written values away, so that a read that does nothing
    // cannot pass: Vhold goes from -70 to 10 and Tramp from 1234567 to 5.
    dock->protocolCombo()->setCurrentIndex(Constant);
    setValue(Pool::Voltages, Vhold, 10);
    setValue(Pool::Times, Tramp, 5);
    ASSERT_TRUE(dock->readProtocolFile(path("ramp.txt")));
    // Compares all boxes, so the read must restore what the file names and leave the other
    // parameters as they were.
    EXPECT_EQ(shown(), written);
    EXPECT_EQ(value(Pool::Times, Tramp), 1234567);
    EXPECT_EQ(dock->currentProtocolIdx(), Ramp);
}

// Parsing and validity are separate: a well-formed file is taken even when its parameters do not
// pass the dock's check. The read returns true, the box shows 450, and areParametersValid()
// answers false.
TEST_F(ProtocolFileTest, ReadingChecksEveryValueAndAppliesNothing) {
    makeDock();
    const QByteArray text = "Compatibility:\nversion: 8\nsubversion: 2\nfirmware: 129\n\n"
                            "protocol: 2\nVhold: -10\nVpulse: 450\nThold: 100\nTpulse: 100\n";
    ASSERT_TRUE(writeText(path("refused.txt"), text));
    // Counted after the dock is made and compared as a difference, so whatever was applied earlier
    // does not matter.
    const size_t applied = DockDevice::applied().size();
    ASSERT_TRUE(dock->readProtocolFile(path("refused.txt")));
    EXPECT_EQ(DockDevice::applied().size(), applied);
    EXPECT_FALSE(dock->areParametersValid());
    EXPECT_EQ(value(Pool::Voltages, Vpulse), 450);
}

TEST_F(ProtocolFileTest, RefusedFilesLeaveTheDockAsItWas) {
    const QByteArray header = "Compatibility:\nversion: 8\nsubversion: 2\nfirmware: 129\n\n";
    // Together with the header this is a well-formed file. Most cases below spoil one thing in it,
    // so that a refusal can be put down to that one thing.
    const QByteArray body = "protocol: 2\nVhold: -10\nVpulse: 30\nThold: 100\nTpulse: 100\n";
    struct Case_t {
        const char *what;
        QByteArray text;
    };
    const Case_t cases[] = {
        {"other version", "Compatibility:\nversion: 9\nsubversion: 2\nfirmware: 129\n\n" + body},
        {"version out of its byte", "Compatibility:\nversion: 264\nsubversion: 2\nfirmware: 129\n\n" + body},
        {"header without \": \"", "Compatibility:\nversion 8\nsubversion: 2\nfirmware: 129\n\n" + body},
        {"protocol without \": \"", header + "protocol 2\nVhold: -10\nVpulse: 30\nThold: 100\nTpulse: 100\n"},
        {"parameter without \": \"", header + "protocol: 2\nVhold: -10\nVpulse 30\nThold: 100\nTpulse: 100\n"},
        {"two \": \"", header + "protocol: 2\nVhold: -10\nVpulse: 30: 1\nThold: 100\nTpulse: 100\n"},
        {"missing line", header + "protocol: 2\nVhold: -10\nVpulse: 30\nThold: 100\n"},
        {"header only", header},
        {"index -1", header + "protocol: -1\nVhold: -10\n"},
        {"index = count", header + "protocol: 5\nVhold: -10\n"},
        {"junk", "\x01\x02 not a protocol file\n"},
        {"value not a number", header + "protocol: 2\nVhold: -10\nVpulse: thirty\nThold: 100\nTpulse: 100\n"},
        {"value not finite", header + "protocol: 2\nVhold: -10\nVpulse: nan\nThold: 100\nTpulse: 100\n"},
        {"waveform body", header + "Waveform 1: 3\n"},
    };
    makeDock();
    dock->protocolCombo()->setCurrentIndex(Triangular);
    setValue(Pool::Voltages, Vamp, 44);
    const Shown_t before = shown();
    // One dock goes through all the cases and is compared after each, so the first mismatch names
    // the file that changed it. A reader must therefore finish checking the whole text before it
    // touches a box: the bad line is often the last or next to last.
    for (const Case_t &c : cases) {
        ASSERT_TRUE(writeText(path("bad.txt"), c.text));
        EXPECT_FALSE(dock->readProtocolFile(path("bad.txt"))) << c.what;
        EXPECT_EQ(shown(), before) << c.what;
    }
    EXPECT_FALSE(dock->readProtocolFile(path("missing.txt")));
    EXPECT_EQ(shown(), before);
}

TEST_F(ProtocolFileTest, AFailedWriteAnswersFalseAndKeepsTheOlderFile) {
    makeDock();
    // The writer does not create missing folders; it fails and leaves nothing behind.
    EXPECT_FALSE(dock->writeProtocolFile(path("no folder/params.txt")));
    EXPECT_FALSE(QFile::exists(path("no folder/params.txt")));
    // A folder already has the name of the output file, so the file cannot be put in place.
    ASSERT_TRUE(QDir(home.path()).mkdir("folder.txt"));
    EXPECT_FALSE(dock->writeProtocolFile(path("folder.txt")));

    if (geteuid() == 0) {
        return; // folder permissions do not stop the superuser
    }
    ASSERT_TRUE(QDir(home.path()).mkdir("locked"));
    const QString old = path("locked/params.txt");
    // The file itself stays writable and only its folder is locked. Opening it in place would
    // succeed and truncate it; a write that first makes a new file beside it fails here, before
    // the old text is touched.
    ASSERT_TRUE(writeText(old, "older\n"));
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(dock->writeProtocolFile(old));
    // Gives the folder its write permission back so that its contents can be deleted at cleanup.
    // The check above is an EXPECT, not an ASSERT, because an early return would skip this line.
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(contentsOf(old), "older\n");
}

TEST_F(ProtocolFileTest, TheDialogsRememberTheFolderAndWarnOnFailure) {
    makeDock();
    EXPECT_EQ(QSettings().value("Protocol/Parameters/savePath").toString(), "");
    prompts.fileAnswer = "";
    dock->saveProtocolParameters(); // cancelled
    // With no folder remembered yet, the dialog opens in the default one under the user's home.
    EXPECT_EQ(prompts.fileFolders, QStringList{QDir::homePath() + "/Vexa4/Protocols/"});
    EXPECT_TRUE(prompts.warnings.isEmpty());

    // The folder has to exist first, since saving does not create it.
    ASSERT_TRUE(QDir(home.path()).mkpath("sets"));
    prompts.fileAnswer = path("sets/a.txt");
    dock->saveProtocolParameters();
    EXPECT_TRUE(QFile::exists(path("sets/a.txt")));
    // Only the folder is remembered, not the file name.
    EXPECT_EQ(QSettings().value("Protocol/Parameters/savePath").toString(), path("sets"));
    dock->loadProtocolParameters();
    // The captions add up over the whole test: the cancelled save, the save to a.txt, and the
    // load, which gets the same answer and so reads back the file just saved.
    EXPECT_EQ(prompts.fileCaptions, (QStringList{"Select output parameters file", "Select output parameters file",
                                                 "Select input parameters file"}));
    EXPECT_TRUE(prompts.warnings.isEmpty());

    // The parent folder does not exist, so the save fails, and the load that follows finds no
    // file. Each adds one warning, in the order of the calls.
    prompts.fileAnswer = path("sets/missing/b.txt");
    dock->saveProtocolParameters();
    dock->loadProtocolParameters();
    EXPECT_EQ(prompts.warnings,
              (QStringList{"Could not write protocol file", "Incompatible or unreadable protocol file"}));
}

// Lets a reader that opens a FIFO get an empty file at once instead of
// waiting for ever for a writer, so that a reader which opens one ends the
// test by failing it instead of hanging it.
class FifoWriters {
public:
    // The thread starts in the body, when all members are ready, and uses this->path because the
    // parameter of the same name is gone once the constructor returns. The path must already
    // exist, as open() is not asked to create it. For a path that is not a FIFO, open() returns at
    // once and the loop simply repeats until done is set.
    explicit FifoWriters(QString path) : path(QFile::encodeName(path)) {
        thread = std::thread([this] {
            while (!done) {
                const int fd = ::open(this->path.constData(), O_WRONLY); // waits for a reader
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        });
    }
    ~FifoWriters() {
        // Must be set before the open below: that open releases a waiting writer, which then has
        // to find done set, or it would go round and wait again.
        done = true;
        // A reader of our own lets the last open return.
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
        // Our reading end stays open until the thread has ended, so a writer that tested done just
        // before it was set still finds a reader and does not block.
        thread.join();
        if (fd >= 0) {
            ::close(fd);
        }
    }

private:
    const QByteArray path;
    std::atomic<bool> done{false};
    // Declared last so that path and done are built before it. It has to be joined before it is
    // destroyed, or the program terminates.
    std::thread thread;
};

// Protocol parameter and waveform files are read only when they are regular
// files of at most 1 MiB: a FIFO, a device, a link to one, a folder or a
// larger file is refused unread, with a message naming it and why.
TEST_F(ProtocolFileTest, OnlyRegularFilesOfAtMostOneMebibyteAreRead) {
    DockDeviceOptions_t options;
    // Without this option the ASSERT below on the fast-pulses editor has nothing to stand on, and
    // the waveform half of the test needs that editor.
    options.fastPulses = DockDeviceOptions_t::FastPulses;
    makeDock(options);
    FastPulsesCustomProtocolWidget *editor = dock->fastPulsesEditor();
    ASSERT_NE(editor, nullptr);
    dock->protocolCombo()->setCurrentIndex(Triangular);
    setValue(Pool::Voltages, Vamp, 44);
    // Sound files of both kinds; made larger than 1 MiB by lines that no
    // reader looks at, they would be read.
    ASSERT_TRUE(dock->writeProtocolFile(path("protocol.txt")));
    ASSERT_TRUE(editor->saveToFile(path("waveforms.txt")));
    const Shown_t before = shown();

    struct Kind_t {
        const char *what;
        const char *reason;
        // Creates the file at the path and tells whether it could; only the oversized kind uses
        // the sound text.
        std::function<bool(const QString &path, const QByteArray &sound)> make;
    };
    const Kind_t kinds[] = {
        {"a FIFO", "it is not a regular file",
         [](const QString &p, const QByteArray &) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
        {"a link to /dev/zero", "it is not a regular file",
         [](const QString &p, const QByteArray &) { return QFile::link("/dev/zero", p); }},
        {"a folder", "it is not a regular file", [](const QString &p, const QByteArray &) { return QDir().mkdir(p); }},
        {"a file of 1 MiB and a byte", "it is larger than 1 MiB",
         [](const QString &p, const QByteArray &sound) {
             QByteArray text = sound;
             // Pads to exactly 1048577 bytes, one more than the limit, so a limit that is off by
             // one shows.
             text.append(QByteArray(1024 * 1024 + 1 - text.size(), '\n'));
             return writeText(p, text);
         }},
    };
    struct Reader_t {
        const char *what;
        QByteArray sound;
        // Reads the file; the message it leaves.
        std::function<bool(const QString &path, QString &message)> read;
    };
    const Reader_t readers[] = {
        {"Protocol parameter file", contentsOf(path("protocol.txt")),
         [&](const QString &p, QString &message) {
             // Cleared on each run, so the message holds this read's warnings alone. They are
             // joined with a bar, so a second, unexpected warning would break the comparison.
             prompts.warnings.clear();
             prompts.fileAnswer = p;
             dock->loadProtocolParameters();
             message = prompts.warnings.join(QLatin1Char('|'));
             return prompts.warnings.isEmpty();
         }},
        {"Fast-pulses waveform file", contentsOf(path("waveforms.txt")),
         [&](const QString &p, QString &message) {
             const bool read = editor->loadFromFile(p);
             message = editor->refusal();
             return read;
         }},
    };
    int n = 0;
    for (const Reader_t &reader : readers) {
        for (const Kind_t &kind : kinds) {
            SCOPED_TRACE(std::string(reader.what) + ", " + kind.what);
            // A new name for each of the eight pairs, hostile0.txt to hostile7.txt: mkfifo, link
            // and mkdir all fail on a path that exists.
            const QString hostile = path("hostile") + QString::number(n++) + ".txt";
            ASSERT_TRUE(kind.make(hostile, reader.sound));
            // Started only after the file is made, and ended with each pass of the loop.
            FifoWriters writers(hostile);
            QString message;
            EXPECT_FALSE(reader.read(hostile, message));
            const QString expected =
                QStringLiteral("%1 \"%2\" was not read: %3").arg(reader.what, hostile, kind.reason);
            // Compares pointers, which is enough because both come from the same array. The
            // protocol reader goes through the dialog, which puts its general warning on a line
            // before the reason; the editor gives the reason alone.
            const QString shownText =
                reader.what == readers[0].what ? "Incompatible or unreadable protocol file\n" + expected : expected;
            EXPECT_EQ(message.toStdString(), shownText.toStdString());
            EXPECT_EQ(shown(), before);
        }
    }

    // A FIFO where the last session's files are kept: connecting goes on,
    // each refusal is told.
    dock.reset();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ProtocolDockWidget::lastSessionPath()).absolutePath()));
    const QString lastWaveforms = FastPulsesCustomProtocolWidget::lastWaveformsPath();
    for (const QString &last : {ProtocolDockWidget::lastSessionPath(), lastWaveforms}) {
        // A file left here would make mkfifo fail, and the dock destroyed just above writes its
        // files as it goes.
        QFile::remove(last);
        ASSERT_EQ(::mkfifo(QFile::encodeName(last).constData(), 0600), 0);
    }
    {
        // These writers must end before the dock does. Their destructor reaches the FIFO by its
        // path; if the dock had already put a regular file there, a thread waiting on the old FIFO
        // would never be released and the join would hang.
        FifoWriters sessionWriters(ProtocolDockWidget::lastSessionPath());
        FifoWriters waveformWriters(lastWaveforms);
        prompts.warnings.clear();
        dock = std::make_unique<ProtocolDockWidget>();
        dock->loadLastSessionParameters();
        // Warnings are cleared before the dock is built, so the list covers both its construction
        // and the load. The waveform refusal comes first.
        const QStringList told{"Fast-pulses waveform file \"" + lastWaveforms +
                                   "\" was not read: it is not a regular file",
                               "Protocol parameter file \"" + ProtocolDockWidget::lastSessionPath() +
                                   "\" was not read: it is not a regular file"};
        EXPECT_EQ(prompts.warnings.join('\n').toStdString(), told.join('\n').toStdString());
    }
    // The dock keeps its files in its destructor: they replace the FIFOs.
    dock.reset();
    for (const QString &last : {ProtocolDockWidget::lastSessionPath(), lastWaveforms}) {
        // isFile() is false for a FIFO, so this shows that the path was replaced and not merely
        // written to.
        EXPECT_TRUE(QFileInfo(last).isFile()) << last.toStdString();
    }
}

// The dock writes the shown protocol when it goes, and the next dock takes it.
TEST_F(ProtocolFileTest, TheLastSessionReturns) {
    makeDock();
    // Guards the setup: the session file must lie in the test's own home, not in that of the user
    // running it.
    EXPECT_TRUE(ProtocolDockWidget::lastSessionPath().startsWith(home.path()));
    dock->protocolCombo()->setCurrentIndex(VariableAmplitude);
    setValue(Pool::Voltages, Vstep, 33);
    setValue(Pool::Adimensionals, N, 9);
    const Shown_t last = shown();
    // Destroying the dock is what writes the session file, so the snapshot has to be taken before
    // this. The dock goes before its device.
    dock.reset();
    device.reset();

    makeDock();
    // A new dock starts with the Constant protocol; the last session comes back only through the
    // explicit load that follows.
    EXPECT_EQ(dock->currentProtocolIdx(), Constant);
    dock->loadLastSessionParameters();
    EXPECT_EQ(shown(), last);
}

} // namespace
} // namespace vx4test
