// The interface against the simulated controller on a pseudo-terminal,
// through the serial library: a whole session, the irregular replies it
// tolerates, and the misbehaviours that must end in a failure answer.
#include "simulator/simtemperaturecontroller.h"
#include "tclib/corveltemperaturecontrolinterface.h"
#include "tclib/portsearch.h"
#include "tests/support/scaledtcclock.h"
#include "tests/support/threadwakeups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Interface = CorvelTemperatureControlInterface;
using FakeTemperatureController = vx4sim::SimTemperatureController;

// Only bounds a hang: an unanswered exchange takes 4.3 s of the interface's
// time, about two seconds here.
constexpr auto kHangBound = 30s;
// The interface's pauses run this much faster than real time. Its silence of
// 200 ms is then 100 ms of real time, still far longer than the controller
// needs to answer. The interface judges silence and its 1 s collection bound
// on its clock, so sleeps that overrun on a loaded machine do not stretch a
// reply's collection.
constexpr double kSpeedUp = 2;

class PtyControllerTest : public ::testing::Test {
protected:
    void TearDown() override { corvel::setPortLister(nullptr); }

    // Lists `fake` as the only serial port and attaches an interface to it.
    std::unique_ptr<Interface> attach(FakeTemperatureController &fake) {
        corvel::setPortLister([&fake] { return fake.listing(); });
        std::unique_ptr<Interface> tc(Interface::getInterface());
        EXPECT_NE(tc, nullptr);
        if (tc) {
            EXPECT_TRUE(tc->connect());
        }
        return tc;
    }
};

TEST_F(PtyControllerTest, AWholeSession) {
    vx4test::ScaledTcClock clock(kSpeedUp);
    FakeTemperatureController fake;
    fake.setTemperature(0, 36.5);
    fake.setSetPoint(0, 30.0, false);
    fake.setErrorCode(6);

    auto tc = attach(fake);
    ASSERT_TRUE(tc && tc->isConnected());

    double temperature = 0;
    ASSERT_TRUE(tc->getTemperature(0, temperature));
    EXPECT_DOUBLE_EQ(temperature, 36.5);

    tc->setTemperature(1, -5.5, true);
    EXPECT_DOUBLE_EQ(fake.setPoint(1), -5.5);
    bool active = false;
    double setPoint = 0;
    ASSERT_TRUE(tc->getSetTemperature(1, active, setPoint));
    EXPECT_DOUBLE_EQ(setPoint, -5.5);
    EXPECT_TRUE(active);

    EXPECT_TRUE(tc->sanityCheck(1, true, -5.5));
    EXPECT_EQ(fake.errorCode(), 0);
    EXPECT_TRUE(tc->isControlActive());

    tc->saveStateDefault();
    EXPECT_EQ(fake.defaultSaves(), 1);

    tc->disconnect();
    EXPECT_FALSE(tc->isConnected());
    EXPECT_FALSE(tc->getTemperature(0, temperature));

    EXPECT_EQ(fake.badFrames(), 0);
    EXPECT_EQ(fake.frames(), (std::vector<std::string>{"YTs20", "YT?5051", "YTt01FFC901EB", "YT?4151", "YTs20", "YTr1F",
                                                       "YTs20", "YTd11"}));
}

// The demonstration's chamber: a controlled channel heads for its set-point,
// one without control stays where it is.
TEST_F(PtyControllerTest, AControlledChannelHeadsForItsSetPoint) {
    vx4test::ScaledTcClock clock(kSpeedUp);
    FakeTemperatureController fake;
    fake.setTemperature(0, 20.0);
    fake.setSetPoint(0, 30.0, true);
    fake.setTemperature(1, 20.0);
    fake.setSetPoint(1, 10.0, false);
    // Far faster than an exchange: the set-point is reached by the first read.
    fake.setSettlingRate(1e5);
    auto tc = attach(fake);
    ASSERT_TRUE(tc && tc->isConnected());
    double temperature = 0;
    ASSERT_TRUE(tc->getTemperature(0, temperature));
    EXPECT_DOUBLE_EQ(temperature, 30.0);
    ASSERT_TRUE(tc->getTemperature(1, temperature));
    EXPECT_DOUBLE_EQ(temperature, 20.0);
}

TEST_F(PtyControllerTest, IrregularButCompleteRepliesAreRead) {
    struct Case_t {
        const char *name;
        double speedUp;
        std::function<void(FakeTemperatureController &)> misbehave;
    };
    const std::vector<Case_t> cases = {
        {"echo before every reply", kSpeedUp, [](FakeTemperatureController &f) { f.setEcho(true); }},
        // 750 ms of the interface's time: caught by a later collection.
        {"reply after 1.5 s", kSpeedUp, [](FakeTemperatureController &f) { f.setReplyDelay(375ms); }},
        // Real time, so that the gaps stay far below the 200 ms of silence.
        {"reply in pieces", 1, [](FakeTemperatureController &f) { f.setChunks(3, 20ms); }},
        {"echo and reply in pieces", 1,
         [](FakeTemperatureController &f) {
             f.setEcho(true);
             f.setChunks(4, 20ms);
         }},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        vx4test::ScaledTcClock clock(c.speedUp);
        FakeTemperatureController fake;
        fake.setTemperature(2, -12.3);
        c.misbehave(fake);
        auto tc = attach(fake);
        ASSERT_TRUE(tc && tc->isConnected());
        double temperature = 0;
        ASSERT_TRUE(tc->getTemperature(2, temperature));
        EXPECT_DOUBLE_EQ(temperature, -12.3);
        EXPECT_TRUE(tc->isConnected());
    }
}

TEST_F(PtyControllerTest, EveryMisbehaviourEndsInAFailureAnswer) {
    struct Case_t {
        const char *name;
        std::function<void(FakeTemperatureController &)> misbehave;
        bool staysConnected;
    };
    const std::vector<Case_t> cases = {
        {"silence", [](FakeTemperatureController &f) { f.setSilent(true); }, true},
        // 6 s of the interface's time: long after the exchange has given up
        // (4.3 s), and the sanity check's exchanges give up after 0.8 s.
        {"reply too late", [](FakeTemperatureController &f) { f.setReplyDelay(3s); }, true},
        {"short fields", [](FakeTemperatureController &f) { f.setReplyLimit(5); }, true},
        {"fields not hexadecimal", [](FakeTemperatureController &f) { f.setFieldsCorrupt(true); }, true},
        {"endless stream", [](FakeTemperatureController &f) { f.setEndlessStream(true); }, false},
        // Three resets without an answer in a row: the controller counts as gone.
        {"sticky error",
         [](FakeTemperatureController &f) {
             f.setErrorCode(6);
             f.setStickyError(true);
         },
         false},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        vx4test::ScaledTcClock clock(kSpeedUp);
        FakeTemperatureController fake;
        fake.setSetPoint(0, 25.0, true);
        auto tc = attach(fake);
        ASSERT_TRUE(tc && tc->isConnected());
        c.misbehave(fake);

        const auto start = std::chrono::steady_clock::now();
        double temperature = -99;
        bool active = false;
        double setPoint = -99;
        EXPECT_FALSE(tc->getTemperature(0, temperature) && tc->getSetTemperature(0, active, setPoint) &&
                     tc->sanityCheck(0, true, 25.0));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
        EXPECT_EQ(tc->isConnected(), c.staysConnected);
        if (!c.staysConnected) {
            // Dropped: later calls fail at once, without traffic.
            EXPECT_FALSE(tc->getTemperature(0, temperature));
        }
    }
}

// A controller slower than the sanity check's exchanges: its late status
// reply never answers the next command, which gets its own reply.
TEST_F(PtyControllerTest, ALateReplyNeverAnswersTheNextCommand) {
    vx4test::ScaledTcClock clock(kSpeedUp);
    FakeTemperatureController fake;
    fake.setTemperature(0, 25.0);
    fake.setSetPoint(0, 25.0, true);
    auto tc = attach(fake);
    ASSERT_TRUE(tc && tc->isConnected());
    // 900 ms of the interface's time; the sanity check's exchanges give up
    // after 800 ms.
    fake.setReplyDelay(450ms);
    EXPECT_FALSE(tc->sanityCheck(0, true, 25.0));
    double temperature = -99;
    bool active = false;
    double setPoint = -99;
    ASSERT_TRUE(tc->getTemperature(0, temperature));
    EXPECT_DOUBLE_EQ(temperature, 25.0);
    ASSERT_TRUE(tc->getSetTemperature(0, active, setPoint));
    EXPECT_DOUBLE_EQ(setPoint, 25.0);
    EXPECT_TRUE(active);
    EXPECT_TRUE(tc->isConnected());
}

// Replies that the controller cuts short or garbles are no answers: three in
// a row and the controller counts as gone, as when it falls silent.
TEST_F(PtyControllerTest, CutAndCorruptRepliesCountAsFailedExchanges) {
    struct Case_t {
        const char *name;
        std::function<void(FakeTemperatureController &)> misbehave;
    };
    const std::vector<Case_t> cases = {
        {"short fields", [](FakeTemperatureController &f) { f.setReplyLimit(5); }},
        {"fields not hexadecimal", [](FakeTemperatureController &f) { f.setFieldsCorrupt(true); }},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        vx4test::ScaledTcClock clock(kSpeedUp);
        FakeTemperatureController fake;
        fake.setTemperature(0, 25.0);
        auto tc = attach(fake);
        ASSERT_TRUE(tc && tc->isConnected());
        c.misbehave(fake);
        double temperature = -99;
        for (int call = 1; call <= 3; ++call) {
            EXPECT_FALSE(tc->getTemperature(0, temperature));
            EXPECT_EQ(tc->isConnected(), call < 3) << "after call " << call;
        }
        EXPECT_EQ(temperature, -99);
    }
}

TEST_F(PtyControllerTest, AnUnpluggedControllerIsNeitherFoundNorReopened) {
    vx4test::ScaledTcClock clock(kSpeedUp);
    FakeTemperatureController fake;
    auto tc = attach(fake);
    ASSERT_TRUE(tc && tc->isConnected());
    fake.unplug();
    double temperature = 0;
    EXPECT_FALSE(tc->getTemperature(0, temperature));
    EXPECT_FALSE(tc->isConnected());
    EXPECT_FALSE(tc->connect());
    EXPECT_EQ(Interface::getInterface(), nullptr);
}

TEST_F(PtyControllerTest, AControllerThatNeverAnswersIsNotConnected) {
    vx4test::ScaledTcClock clock(kSpeedUp);
    FakeTemperatureController fake;
    fake.setSilent(true);
    corvel::setPortLister([&fake] { return fake.listing(); });
    std::unique_ptr<Interface> tc(Interface::getInterface());
    ASSERT_NE(tc, nullptr);
    EXPECT_FALSE(tc->connect());
    EXPECT_FALSE(tc->isConnected());
    EXPECT_EQ(fake.frames(), std::vector<std::string>{"YTs20"});
}

// The controller's thread sleeps on its terminal: idle it is not woken,
// whether no client has opened it, a client holds it between exchanges, or
// it was unplugged; a client's next frame still wakes it.
TEST_F(PtyControllerTest, AnIdleControllerIsNotWoken) {
    struct Case_t {
        const char *state;
        bool attached;
        bool unplugged;
    };
    const Case_t cases[] = {
        {"never opened", false, false},
        {"between two exchanges", true, false},
        {"unplugged", true, true},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.state);
        FakeTemperatureController fake;
        fake.setTemperature(0, 21.5);
        std::unique_ptr<Interface> tc;
        double temperature = 0;
        if (c.attached) {
            tc = attach(fake);
            ASSERT_TRUE(tc && tc->isConnected());
            ASSERT_TRUE(tc->getTemperature(0, temperature));
        }
        if (c.unplugged) {
            fake.unplug();
        }
        const std::vector<long> threads = vx4test::threadsNamed(FakeTemperatureController::kThreadName);
        ASSERT_EQ(threads.size(), 1u);
        const long before = vx4test::voluntarySwitchesOf(threads.front());
        std::this_thread::sleep_for(500ms);
        // At most the one of going to sleep, had it not yet.
        EXPECT_LE(vx4test::voluntarySwitchesOf(threads.front()) - before, 1);
        if (c.attached && !c.unplugged) {
            temperature = 0;
            EXPECT_TRUE(tc->getTemperature(0, temperature));
            EXPECT_DOUBLE_EQ(temperature, 21.5);
        }
    }
}

} // namespace
