#include "acquisition/connectionlostdialog.h"
#include "acquisition/labbookeventwrittennote.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// What reaches the dialog: the producer's two calls, a countdown tick, a
// click on "Disconnect".
enum Step_t { Lost, Back, Tick, Click };
using Steps_t = std::vector<Step_t>;

Steps_t join(std::initializer_list<Steps_t> parts) {
    Steps_t all;
    for (const Steps_t &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Steps_t ticks(int count) {
    return Steps_t(static_cast<size_t>(count), Tick);
}

struct Seen_t {
    int state;
    bool shown;
    bool labelShown;
    QString label;
    bool timerRunning;
    int notes;
    int disconnects;
    int resets;
};

} // namespace

// Reaches the dialog's state and countdown timer. Ticks are delivered by
// hand, and only while the timer runs, as the real timer would deliver them.
class ConnectionLostDialogTest : public ::testing::Test {
protected:
    void SetUp() override { makeDialog(true); }

    // A fresh dialog wired as the producer wires it; the fixture takes the
    // labbook notes when `takeNotes`.
    void makeDialog(bool takeNotes) {
        dialog.reset();
        notes.clear();
        disconnects = resets = 0;
        dialog = std::make_unique<ConnectionLostDialog>();
        if (takeNotes) {
            QObject::connect(dialog.get(), &ConnectionLostDialog::labbookEvent,
                             [this](LabbookEvent *event) { notes.emplace_back(event); });
        }
        QObject::connect(dialog.get(), &ConnectionLostDialog::disconnectDevice, [this] { disconnects++; });
        QObject::connect(dialog.get(), &ConnectionLostDialog::resetDevice, [this] { resets++; });
    }

    QTimer &timer() { return *dialog->countdownTimer; }
    QLabel &label() { return *dialog->countdownLabel; }
    QPushButton &button() { return *dialog->disconnectButton; }
    int state() const { return dialog->state; }

    void act(Step_t step) {
        switch (step) {
        case Lost:
            dialog->onConnectionLost();
            break;
        case Back:
            dialog->onConnectionReEstablished();
            break;
        case Tick:
            if (timer().isActive()) {
                dialog->onTimerTimeout();
            }
            break;
        case Click:
            button().click();
            break;
        }
    }

    Seen_t seen() {
        return {state(),
                dialog->isVisible(),
                !label().isHidden(),
                label().text(),
                timer().isActive(),
                static_cast<int>(notes.size()),
                disconnects,
                resets};
    }

    // Runs the steps from the event loop, each posting the next before it
    // acts: the first loss blocks in the dialog's modal loop, inside which
    // the later steps run, as the producer's queued calls do. Returns what
    // is seen after the last step; a dialog still open is then closed
    // unaccepted.
    Seen_t run(const Steps_t &steps) {
        timer().setInterval(3600 * 1000); // no real tick comes during the run
        Seen_t result{};
        bool finished = false;
        std::function<void(size_t)> stepAt = [&](size_t i) {
            if (i == steps.size()) {
                result = seen();
                dialog->reject();
                finished = true;
                return;
            }
            QTimer::singleShot(0, dialog.get(), [&stepAt, i] { stepAt(i + 1); });
            act(steps[i]);
        };
        QTimer::singleShot(0, dialog.get(), [&stepAt] { stepAt(0); });
        EXPECT_TRUE(QTest::qWaitFor([&finished] { return finished; }, 30000));
        QCoreApplication::processEvents(); // lets a loss slot that is still running return
        return result;
    }

    std::unique_ptr<ConnectionLostDialog> dialog;
    std::vector<std::unique_ptr<LabbookEvent>> notes;
    int disconnects = 0;
    int resets = 0;
};

TEST_F(ConnectionLostDialogTest, StatesFollowTheStream) {
    struct Case_t {
        const char *name;
        Steps_t steps;
        Seen_t expected; // state, shown, label shown, label, timer running, notes, disconnects, resets
    };
    const Steps_t lostBack = {Lost, Back};
    const Case_t cases[] = {
        {"loss shows the dialog and writes a note", {Lost}, {1, true, false, "Back in", false, 1, 0, 0}},
        {"a second loss adds nothing", {Lost, Lost}, {1, true, false, "Back in", false, 1, 0, 0}},
        {"data again starts the countdown at 9", lostBack, {2, true, true, "Back in 9", true, 1, 0, 0}},
        {"each tick counts down", join({lostBack, ticks(3)}), {2, true, true, "Back in 6", true, 1, 0, 0}},
        {"0 after nine ticks", join({lostBack, ticks(9)}), {2, true, true, "Back in 0", true, 1, 0, 0}},
        {"the tenth tick closes and asks for the reset",
         join({lostBack, ticks(10)}),
         {0, false, false, "Back in", false, 1, 0, 1}},
        {"a loss during the countdown stops it and has its own note",
         join({{Lost, Back, Tick, Lost}, ticks(5)}),
         {1, true, false, "Back in 8", false, 2, 0, 0}},
        {"repeated reports of that loss add nothing",
         {Lost, Back, Lost, Lost, Lost},
         {1, true, false, "Back in 9", false, 2, 0, 0}},
        {"data again restarts at 9", {Lost, Back, Tick, Tick, Lost, Back}, {2, true, true, "Back in 9", true, 2, 0, 0}},
        {"every loss of a flapping connection has its note",
         {Lost, Back, Lost, Back, Lost, Back, Lost},
         {1, true, false, "Back in 9", false, 4, 0, 0}},
        {"after the reset a new loss shows the dialog again",
         join({lostBack, ticks(10), {Lost}}),
         {1, true, false, "Back in", false, 2, 0, 1}},
        {"disconnect while lost", {Lost, Click}, {1, false, false, "Back in", false, 1, 1, 0}},
        {"disconnect during the countdown asks for no reset",
         join({{Lost, Back, Tick, Click}, ticks(10)}),
         {2, false, true, "Back in 8", false, 1, 1, 0}},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        makeDialog(true);
        const Seen_t s = run(c.steps);
        const Seen_t &e = c.expected;
        EXPECT_EQ(s.state, e.state);
        EXPECT_EQ(s.shown, e.shown);
        EXPECT_EQ(s.labelShown, e.labelShown);
        EXPECT_EQ(s.label, e.label);
        EXPECT_EQ(s.timerRunning, e.timerRunning);
        EXPECT_EQ(s.notes, e.notes);
        for (const auto &event : notes) {
            const auto *note = dynamic_cast<const LabbookEventWrittenNote *>(event.get());
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->note, QStringLiteral("USB connection lost"));
        }
        EXPECT_EQ(s.disconnects, e.disconnects);
        EXPECT_EQ(s.resets, e.resets);
    }
}

TEST_F(ConnectionLostDialogTest, LossNoteAndAppearance) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Warning"));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowTitleHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(button().isDefault());
    EXPECT_FALSE(button().isCheckable());
    EXPECT_EQ(button().text(), QStringLiteral("Disconnect"));
    EXPECT_EQ(timer().interval(), 1000);
    EXPECT_FALSE(timer().isSingleShot());
    bool messageFound = false;
    for (const QLabel *l : dialog->findChildren<QLabel *>()) {
        messageFound |= l->text() == QStringLiteral("The connection is momentarily lost.\nIf the connection doesn't "
                                                    "recover\nby itself shortly please click\ndisconnect, close "
                                                    "Vexa4 and unplug the\ndevice.");
    }
    EXPECT_TRUE(messageFound);

    run({Lost});
    ASSERT_EQ(notes.size(), 1u);
    const auto *note = dynamic_cast<const LabbookEventWrittenNote *>(notes[0].get());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->type, 1);
    EXPECT_EQ(note->note, QStringLiteral("USB connection lost"));
}

// With nobody to take it, the loss note is released, not leaked (the leak
// checker of the sanitizer build sees it); the dialog still works.
TEST_F(ConnectionLostDialogTest, LossWithoutLabbookReceiver) {
    makeDialog(false);
    const Seen_t s = run({Lost});
    EXPECT_EQ(s.state, 1);
    EXPECT_TRUE(s.shown);
}

// The real timer, made fast: from data flowing again the countdown runs out
// by itself, closes the dialog's modal loop and asks for the reset.
TEST_F(ConnectionLostDialogTest, RealTimerEndsCountdownWithReset) {
    timer().setInterval(1);
    QStringList labels;
    QObject::connect(&timer(), &QTimer::timeout, [this, &labels] { labels << label().text(); });
    QTimer::singleShot(0, dialog.get(), [this] {
        QTimer::singleShot(0, dialog.get(), [this] { dialog->onConnectionReEstablished(); });
        dialog->onConnectionLost();
    });
    EXPECT_TRUE(QTest::qWaitFor([this] { return resets == 1; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(state(), 0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(disconnects, 0);
    EXPECT_EQ(label().text(), QStringLiteral("Back in"));
    EXPECT_EQ(labels.size(), 10);
}

// The program may end while the dialog's modal loop runs: deleting the
// dialog then ends the loop and nothing of it is touched afterwards.
TEST_F(ConnectionLostDialogTest, DeletedWhileShown) {
    QObject context;
    bool returned = false;
    QTimer::singleShot(0, &context, [this, &context, &returned] {
        QTimer::singleShot(0, &context, [this] { dialog.reset(); });
        ConnectionLostDialog *shown = dialog.get();
        shown->onConnectionLost();
        returned = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&returned] { return returned; }, 30000));
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(disconnects, 0);
    EXPECT_EQ(notes.size(), 1u);
}
