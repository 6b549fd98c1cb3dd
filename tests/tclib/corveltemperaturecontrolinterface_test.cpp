// The interface on a scripted serial line in virtual time: frames, the
// exchange timing, replies and their fields, failures and the port search.
#include "tclib/corveltemperaturecontrolinterface.h"
#include "tclib/portsearch.h"
#include "tests/tclib/scriptedport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vx4test::Arrival_t;
using Interface = CorvelTemperatureControlInterface;

const std::string kPortName = "/dev/ttyTC0";
// A frame is its body, the low byte of the sum of the body's characters as two hex digits, and a
// carriage return. For YTs the sum is 0x59 + 0x54 + 0x73 = 0x120, so the digits are 20.
const std::string kStatusFrame = "YTs20\r";
const std::string kResetFrame = "YTr1F\r";
const std::string kSaveFrame = "YTd11\r";
// The number after the question mark is the channel plus 50 for a temperature and plus 40 for a
// set-point. Channel 1 therefore asks with 51, and YT?51 sums to 0x152, which is sent as 52.
const std::string kTemperature0Frame = "YT?5051\r";
const std::string kTemperature1Frame = "YT?5152\r";
const std::string kSetPoint0Frame = "YT?4050\r";

long long milliseconds(corvel::Clock::Duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// A reply as the controller sends it: body, checksum, carriage return.
std::string reply(const std::string &body) {
    // For YT?00FA the sum is 0x1D3, the mask leaves 0xD3, and the reply becomes YT?00FAD3 with its
    // carriage return.
    unsigned sum = 0;
    // Read as unsigned so that a byte above 0x7F does not count as a negative number where char is
    // signed.
    for (const unsigned char byte : body) {
        sum += byte;
    }
    // Room for two hex digits and the terminating zero. The mask keeps the sum within two digits,
    // so nothing is cut off.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum & 0xFFu);
    return body + digits + "\r";
}

// Puts the interfaces a test creates on one scripted line in virtual time. The factory hands them
// ports of that line, and the responder looks up each written frame in the script to find which
// bytes arrive after which delay.
class TcInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be in place before a test constructs an interface, because the constructor
        // already asks for its port.
        corvel::setSerialPortFactory([this] { return line.makePort(); });
        line.responder = [this](const std::string &frame) {
            // A frame without an entry gets no arrivals, so a test makes the controller silent by
            // leaving the frame out of the script.
            const auto found = script.find(frame);
            return found == script.end() ? std::vector<Arrival_t>{} : found->second;
        };
    }

    // The factory, the lister and the prefix are global and outlive the fixture. The factory
    // captures this fixture, so leaving it set would let a later test call into a destroyed
    // object.
    void TearDown() override {
        corvel::setSerialPortFactory(nullptr);
        corvel::setPortLister(nullptr);
        corvel::setDescriptionPrefix("");
    }

    // The controller answers `frame` with `bytes`, 5 ms after it was written.
    void answer(const std::string &frame, const std::string &bytes) { script[frame] = {{5ms, bytes}}; }

    // An interface whose connect has been answered; the log starts empty.
    std::unique_ptr<Interface> connectedInterface() {
        // A fresh start for the line, so that a table test can call this once per case. The script
        // is not cleared: answers from earlier cases stay until they are overwritten or erased,
        // and the status answer set here keeps reporting the control as on.
        line.reset();
        answer(kStatusFrame, reply("YTs0080"));
        auto tc = std::make_unique<Interface>(kPortName);
        EXPECT_TRUE(tc->connect());
        // Drops the open and the status exchange of the connect, so that tests can compare the
        // writes, events and pauses with exactly what their own calls cause.
        line.clearLog();
        clock.clearPauses();
        return tc;
    }

    // Declared before the line, which takes the clock in its initializer; members are built in the
    // order of declaration.
    vx4test::VirtualTcClock clock;
    vx4test::ScriptedLine line{clock};
    std::map<std::string, std::vector<Arrival_t>> script;
};

// ---------------------------------------------------------------- frames

TEST_F(TcInterfaceTest, EveryCommandIsFramedWithItsChecksumAndACarriageReturn) {
    // One call and the single frame it must put on the line.
    struct Case_t {
        const char *name;
        std::function<void(Interface &)> call;
        std::string frame;
    };
    double temperature = 0;
    double setPoint = 0;
    bool active = false;
    // Temperatures travel as tenths of a degree in four hex digits, after a two-digit channel and
    // before the flag 01 or 00. So 25.0 is 250 or 00FA, -5.5 is -55 or FFC9, 25.06 is cut to 250,
    // and -0.05 is cut to 0 and not to -1.
    const std::vector<Case_t> cases = {
        {"status", [](Interface &tc) { tc.isControlActive(); }, "YTs20\r"},
        {"save default", [](Interface &tc) { tc.saveStateDefault(); }, "YTd11\r"},
        {"temperature ch0", [&](Interface &tc) { tc.getTemperature(0, temperature); }, "YT?5051\r"},
        {"temperature ch1", [&](Interface &tc) { tc.getTemperature(1, temperature); }, "YT?5152\r"},
        {"temperature ch9", [&](Interface &tc) { tc.getTemperature(9, temperature); }, "YT?595A\r"},
        {"set-point ch0", [&](Interface &tc) { tc.getSetTemperature(0, active, setPoint); }, "YT?4050\r"},
        {"set-point ch1", [&](Interface &tc) { tc.getSetTemperature(1, active, setPoint); }, "YT?4151\r"},
        {"set 25.0 on", [](Interface &tc) { tc.setTemperature(0, 25.0, true); }, "YTt0000FA01C9\r"},
        {"set -5.5 off", [](Interface &tc) { tc.setTemperature(1, -5.5, false); }, "YTt01FFC900EA\r"},
        {"set truncates toward zero", [](Interface &tc) { tc.setTemperature(2, 25.06, true); }, "YTt0200FA01CB\r"},
        {"set truncates negatives toward zero", [](Interface &tc) { tc.setTemperature(3, -0.05, false); },
         "YTt03000000A4\r"},
        {"set the highest temperature", [](Interface &tc) { tc.setTemperature(0, 150.0, true); }, "YTt0005DC01CE\r"},
        {"set the lowest temperature as 16-bit two's complement",
         [](Interface &tc) { tc.setTemperature(0, -40.0, false); }, "YTt00FE7000D3\r"},
        {"set channel 99", [](Interface &tc) { tc.setTemperature(99, -10.0, true); }, "YTt99FF9C01FC\r"},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each case, since most of these commands stay unanswered here and
        // three unanswered exchanges in a row would drop a shared one.
        auto tc = connectedInterface();
        c.call(*tc);
        // Comparing the whole list also shows that an unanswered command is not written a second
        // time.
        EXPECT_EQ(line.writes, std::vector<std::string>{c.frame});
    }
}

// ---------------------------------------------------------------- the exchange

TEST_F(TcInterfaceTest, AnAnsweredExchangeWritesOnceAndEndsAfter200msOfSilence) {
    auto tc = connectedInterface();
    answer(kTemperature0Frame, reply("YT?00FA"));
    const auto start = clock.elapsed();
    double temperature = 0;
    ASSERT_TRUE(tc->getTemperature(0, temperature));
    EXPECT_DOUBLE_EQ(temperature, 25.0);
    // Input and output are discarded before the frame goes out, and the
    // input again once the reply is in.
    EXPECT_EQ(line.events,
              (std::vector<std::string>{"flushInput", "flushOutput", "write " + kTemperature0Frame, "flushInput"}));
    // 100 ms wait, the reply already there, then 200 ms of silence.
    EXPECT_EQ(milliseconds(clock.elapsed() - start), 300);
}

// The -99 is a value that no reply in these tests yields, so finding it afterwards proves that a
// failed call left the caller's variable alone.
TEST_F(TcInterfaceTest, AnUnansweredExchangeGivesUpAfterTenMoreCollectionsWithoutWritingAgain) {
    auto tc = connectedInterface();
    const auto start = clock.elapsed();
    double temperature = -99;
    EXPECT_FALSE(tc->getTemperature(0, temperature));
    EXPECT_EQ(temperature, -99);
    EXPECT_EQ(line.writes.size(), 1u);
    // 100 ms, a 200 ms wait for a first byte, then ten rounds of 200 ms pause and 200 ms wait.
    EXPECT_EQ(milliseconds(clock.elapsed() - start), 4300);
    // A single unanswered exchange is not yet a reason to drop the connection; that takes three in
    // a row.
    EXPECT_TRUE(tc->isConnected());
}

// The first wait is over at 300 ms and the last round at 4300 ms, so a reply at 1500 ms falls into
// the later rounds. Its field FF38 is -200 tenths.
TEST_F(TcInterfaceTest, ALateReplyIsCaughtByALaterCollection) {
    auto tc = connectedInterface();
    script[kTemperature0Frame] = {{1500ms, reply("YT?FF38")}};
    double temperature = 0;
    ASSERT_TRUE(tc->getTemperature(0, temperature));
    EXPECT_DOUBLE_EQ(temperature, -20.0);
    EXPECT_EQ(line.writes.size(), 1u);
}

// The first exchange gives up at 4300 ms and its reply comes at 4350 ms. At 4400 ms it is waiting
// in the input when the second command starts, and the discard before the write has to remove it,
// or 25.0 would be read for channel 1.
TEST_F(TcInterfaceTest, AReplyThatComesAfterItsExchangeGaveUpDoesNotAnswerTheNextCommand) {
    auto tc = connectedInterface();
    script[kTemperature0Frame] = {{4350ms, reply("YT?00FA")}};
    answer(kTemperature1Frame, reply("YT?0190"));
    double temperature = 0;
    EXPECT_FALSE(tc->getTemperature(0, temperature));
    clock.sleepFor(100ms); // the stale reply arrives between two commands
    ASSERT_TRUE(tc->getTemperature(1, temperature));
    EXPECT_DOUBLE_EQ(temperature, 40.0);
}

// The gaps are 145 ms and 190 ms, both under the 200 ms of silence that end a reply, so the three
// pieces make up YT?00FAD3.
TEST_F(TcInterfaceTest, PiecesWithGapsShorterThanTheSilenceAreJoined) {
    auto tc = connectedInterface();
    script[kTemperature0Frame] = {{5ms, "YT"}, {150ms, "?0"}, {340ms, "0FAD3\r"}};
    double temperature = 0;
    ASSERT_TRUE(tc->getTemperature(0, temperature));
    EXPECT_DOUBLE_EQ(temperature, 25.0);
}

// The first piece is collected at 100 ms and 200 ms of silence end the reply at about 300 ms,
// before the rest comes at 400 ms. What was read, YT?0, has one digit of the four and gives no
// temperature.
TEST_F(TcInterfaceTest, APauseOfTheFullSilenceEndsTheReply) {
    auto tc = connectedInterface();
    script[kTemperature0Frame] = {{5ms, "YT?0"}, {400ms, "0FAD3\r"}};
    answer(kTemperature1Frame, reply("YT?0190"));
    double temperature = -99;
    EXPECT_FALSE(tc->getTemperature(0, temperature));
    EXPECT_EQ(temperature, -99);
    // The rest of the cut reply arrives before the next command and is not
    // read as its answer.
    clock.sleepFor(200ms);
    ASSERT_TRUE(tc->getTemperature(1, temperature));
    EXPECT_DOUBLE_EQ(temperature, 40.0);
}

// Time limits have to hold when the system sleeps longer than asked: the silence must be measured
// on the clock, while the flood bound must not fire merely because the polls were slow.
TEST_F(TcInterfaceTest, PausesThatOverrunNeitherFloodNorCutAReply) {
    // Each 10 ms poll lasts 60 ms: twenty polls span 1.2 s, beyond the flood
    // bound, while the line has been silent for 200 ms after four of them.
    // The 100 ms wait for the reply lasts 600 ms.
    struct Case_t {
        const char *name;
        std::vector<Arrival_t> arrivals;
    };
    // In the last case the wait for the reply ends at 600 ms instead of 100 ms. The second piece
    // at 750 ms comes 150 ms later, still inside the 200 ms of silence, and has to be joined.
    const std::vector<Case_t> cases = {
        {"whole reply", {{5ms, reply("YT?00FA")}}},
        {"reply late in the wait for a first byte", {{1500ms, reply("YT?00FA")}}},
        {"pieces with a gap shorter than the silence", {{5ms, "YT?0"}, {750ms, "0FAD3\r"}}},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        auto tc = connectedInterface();
        // Set after the connect, so that only the exchange under test runs on slow pauses, and put
        // back to 1 before the next case connects.
        clock.setOverrun(6);
        script[kTemperature0Frame] = c.arrivals;
        double temperature = 0;
        EXPECT_TRUE(tc->getTemperature(0, temperature));
        EXPECT_DOUBLE_EQ(temperature, 25.0);
        EXPECT_TRUE(tc->isConnected());
        clock.setOverrun(1);
    }
}

// The line may send back what was written to it. The echo stands in front of the reply and has to
// go before the reply's fields are counted from its start.
TEST_F(TcInterfaceTest, TheEchoOfTheWholeFrameIsRemoved) {
    struct Case_t {
        const char *name;
        std::string bytes;
        bool answered;
        bool active;
    };
    // The status reply has its error digit in the fifth place and its state digit in the sixth. In
    // YTs0080 these are 0 and 8, while in YTs20YTs0080 the sixth character is Y, which is no hex
    // digit.
    const std::vector<Case_t> cases = {
        {"no echo", reply("YTs0080"), true, true},
        {"echo then reply", kStatusFrame + reply("YTs0080"), true, true},
        {"echo only", kStatusFrame, false, false},
        // Only the frame with its carriage return is an echo: a reply that
        // starts like the frame is read whole, and its state digit is 'Y'.
        {"frame without carriage return", "YTs20" + reply("YTs0080"), false, false},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        auto tc = connectedInterface();
        answer(kStatusFrame, c.bytes);
        EXPECT_EQ(tc->isControlActive(), c.active);
        // isControlActive returns false both for an inactive control and for a status that could
        // not be read. sanityCheck tells them apart: it succeeds when the status was read, even
        // though the set command it sends to switch the control off gets no answer here.
        EXPECT_EQ(tc->sanityCheck(0, false, 20.0), c.answered);
    }
}

// A line that never falls silent would keep a collection going for ever, so the collection is
// bounded in bytes and in time, and reaching a bound drops the connection.
TEST_F(TcInterfaceTest, AFloodedLineIsDroppedWithinTheCollectionBounds) {
    struct Case_t {
        const char *name;
        std::vector<Arrival_t> arrivals;
    };
    // The stream brings a ten-byte reply every 10 ms and passes 256 bytes with its 26th, about 255
    // ms after the write. The drip brings one byte every 50 ms, so it never leaves 200 ms of
    // silence and stays far below 256 bytes; the time bound has to end it.
    std::vector<Arrival_t> stream;
    std::vector<Arrival_t> drip;
    for (int i = 0; i < 1000; ++i) {
        stream.push_back({std::chrono::milliseconds(5 + 10 * i), reply("YT?00FA")});
        drip.push_back({std::chrono::milliseconds(5 + 50 * i), "0"});
    }
    const std::vector<Case_t> cases = {
        {"more than 256 bytes at once", {{5ms, std::string(300, '0')}}},
        {"well-formed replies without a pause", stream},
        {"a byte every 50 ms", drip},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        auto tc = connectedInterface();
        const auto start = clock.elapsed();
        script[kTemperature0Frame] = c.arrivals;
        double temperature = -99;
        EXPECT_FALSE(tc->getTemperature(0, temperature));
        EXPECT_EQ(temperature, -99);
        // Unlike silence, a flood costs the connection at the first exchange, without waiting for
        // three in a row.
        EXPECT_FALSE(tc->isConnected());
        EXPECT_LE(line.bytesRead, 256u);
        // 100 ms, at most 1 s of collection, then the empty rounds of a dropped connection.
        EXPECT_LE(milliseconds(clock.elapsed() - start), 100 + 1010 + 2000);
    }
}

// ---------------------------------------------------------------- connect

TEST_F(TcInterfaceTest, ConnectConfiguresTheLineAndMakesThreeOpenAttempts) {
    struct Case_t {
        int failures;
        bool connected;
    };
    // With two failures the third attempt still succeeds; with three the attempts are used up, and
    // the pause follows the last one too, so the number of pauses equals the number of failures.
    for (const Case_t c : {Case_t{0, true}, Case_t{2, true}, Case_t{3, false}}) {
        SCOPED_TRACE(c.failures);
        line.reset();
        answer(kStatusFrame, reply("YTs0000"));
        line.openFailures = c.failures;
        // The 200 ms pauses are counted below, so those left by earlier cases must go first.
        clock.clearPauses();
        Interface tc(kPortName);
        // The port exists as soon as the interface is constructed, but stays closed until connect.
        const auto &port = *line.ports.back();
        EXPECT_EQ(port.name, kPortName);
        EXPECT_FALSE(port.open);

        EXPECT_EQ(tc.connect(), c.connected);
        EXPECT_EQ(tc.isConnected(), c.connected);
        EXPECT_EQ(port.open, c.connected);
        EXPECT_EQ(port.baudrate, 38400u);
        EXPECT_EQ(port.bytesize, serial::eightbits);
        EXPECT_EQ(port.parity, serial::parity_none);
        EXPECT_EQ(port.stopbits, serial::stopbits_one);
        EXPECT_EQ(std::count(line.events.begin(), line.events.end(), "open"), std::min(c.failures + 1, 3));
        // 200 ms after each failed attempt.
        EXPECT_EQ(std::count(clock.pauses().begin(), clock.pauses().end(), 200ms), c.failures);
        EXPECT_EQ(line.writes, c.connected ? std::vector<std::string>{kStatusFrame} : std::vector<std::string>{});
    }
}

// A refusal for good is not retried, in contrast to the failures above: one open is all that is
// attempted, and connect turns the refusal into false.
TEST_F(TcInterfaceTest, AnOpenRefusedForGoodIsAFailureNotAnException) {
    line.openRefused = true;
    Interface tc("");
    EXPECT_FALSE(tc.connect());
    EXPECT_EQ(std::count(line.events.begin(), line.events.end(), "open"), 1);
    EXPECT_FALSE(tc.isConnected());
}

// An open port does not prove that a controller is behind it. Without a status reply connect fails
// and closes the port again, and the same object can then try anew.
TEST_F(TcInterfaceTest, ConnectNeedsAnAnswerToTheStatusCommand) {
    Interface tc(kPortName);
    EXPECT_FALSE(tc.connect());
    EXPECT_FALSE(tc.isConnected());
    EXPECT_FALSE(line.ports.back()->open);

    answer(kStatusFrame, reply("YTs0000"));
    ASSERT_TRUE(tc.connect());
    line.clearLog();
    EXPECT_TRUE(tc.connect()); // already connected: nothing is sent
    EXPECT_TRUE(line.events.empty());

    tc.disconnect();
    EXPECT_FALSE(tc.isConnected());
    EXPECT_FALSE(line.ports.back()->open);
    EXPECT_TRUE(tc.connect()); // connects again after a disconnect
}

// ---------------------------------------------------------------- failures

TEST_F(TcInterfaceTest, AFailingPortDropsTheConnectionAndLaterCallsReturnAtOnce) {
    // Each entry makes one step of the exchange fail: the write, the count of waiting bytes or the
    // read. Both an exception and a write that takes no bytes have to end as a plain false.
    const std::vector<std::pair<const char *, std::function<void(vx4test::ScriptedLine &)>>> cases = {
        {"write throws", [](vx4test::ScriptedLine &l) { l.writeThrows = true; }},
        {"write times out", [](vx4test::ScriptedLine &l) { l.writesNothing = true; }},
        {"counting waiting bytes throws", [](vx4test::ScriptedLine &l) { l.availableThrows = true; }},
        {"read throws", [](vx4test::ScriptedLine &l) { l.readThrows = true; }},
    };
    for (const auto &[name, fail] : cases) {
        SCOPED_TRACE(name);
        auto tc = connectedInterface();
        // A good reply is scripted, so the failure can come from nothing but the fault set next.
        // The fault is set after the connect, which would otherwise fail itself.
        answer(kTemperature0Frame, reply("YT?00FA"));
        fail(line);
        double temperature = -99;
        EXPECT_FALSE(tc->getTemperature(0, temperature));
        EXPECT_EQ(temperature, -99);
        EXPECT_FALSE(tc->isConnected());
        EXPECT_FALSE(line.ports.back()->open);

        // From here on the connection is gone. None of the calls may touch the port or pause, so
        // both logs have to stay empty, even for a disconnect.
        line.clearLog();
        clock.clearPauses();
        bool active = false;
        EXPECT_FALSE(tc->getTemperature(0, temperature));
        EXPECT_FALSE(tc->getSetTemperature(0, active, temperature));
        EXPECT_FALSE(tc->isControlActive());
        EXPECT_FALSE(tc->sanityCheck(0, true, 20.0));
        tc->setTemperature(0, 20.0, true);
        tc->saveStateDefault();
        tc->disconnect();
        EXPECT_TRUE(line.events.empty());
        EXPECT_TRUE(clock.pauses().empty());
    }
}

// The count belongs to the connection and not to a kind of command. With false, false, true,
// false, false it reaches two, returns to zero and reaches two again, so the connection stays up.
TEST_F(TcInterfaceTest, ThreeUnansweredExchangesInARowDropTheConnection) {
    struct Case_t {
        const char *name;
        std::vector<bool> answered; // whether the controller answers each call, in order
        bool connected;
    };
    const std::vector<Case_t> cases = {
        {"one unanswered", {false}, true},
        {"two unanswered", {false, false}, true},
        {"three unanswered", {false, false, false}, false},
        {"an answer restarts the count", {false, false, true, false, false}, true},
        {"three unanswered after an answer", {false, true, false, false, false}, false},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        auto tc = connectedInterface();
        // Calls of every kind count, whether or not they examine the reply.
        const std::vector<std::function<void()>> calls = {
            [&] { tc->setTemperature(0, 25.0, true); },
            [&] { tc->saveStateDefault(); },
            [&] { tc->isControlActive(); },
        };
        for (std::size_t i = 0; i < c.answered.size(); ++i) {
            // Cleared before each call, so that an answer scripted for an earlier call, or for the
            // connect, does not answer this one.
            script.clear();
            if (c.answered[i]) {
                answer("YTt0000FA01C9\r", reply("YTt0"));
                answer(kSaveFrame, reply("YTd0"));
                answer(kStatusFrame, reply("YTs0080"));
            }
            calls[i % calls.size()]();
        }
        EXPECT_EQ(tc->isConnected(), c.connected);
        EXPECT_EQ(line.ports.back()->open, c.connected);
    }
}

// A reply of another command is no answer; the exchange waits on for its
// own. Replies that are not answers (none, another command's, cut short,
// corrupt) count alike towards the three that drop the connection.
TEST_F(TcInterfaceTest, RepliesThatAnswerAnotherCommandOrCannotBeReadAreNoAnswers) {
    struct Case_t {
        const char *name;
        std::vector<Arrival_t> arrivals; // after the temperature frame of channel 0
        bool read;                       // 25.0 degrees read
    };
    // In the second case the status reply at 5 ms is passed over and the exchange goes on until
    // its own reply at 700 ms. The others never deliver a readable temperature.
    const std::vector<Case_t> cases = {
        {"its own reply", {{5ms, reply("YT?00FA")}}, true},
        {"another command's reply, then its own", {{5ms, reply("YTs0080")}, {700ms, reply("YT?00FA")}}, true},
        {"another command's reply only", {{5ms, reply("YTs0080")}}, false},
        {"the set command's reply", {{5ms, reply("YTt0")}}, false},
        {"cut short", {{5ms, "YT?00"}}, false},
        {"corrupt", {{5ms, reply("YT?ZZZZ")}}, false},
        {"without the command", {{5ms, "00FA00\r"}}, false},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        auto tc = connectedInterface();
        script[kTemperature0Frame] = c.arrivals;
        // Three calls are what it takes to drop a connection, so the first two must leave it up
        // and the third must end it unless the replies were read.
        for (int call = 1; call <= 3; ++call) {
            double temperature = -99;
            EXPECT_EQ(tc->getTemperature(0, temperature), c.read);
            EXPECT_DOUBLE_EQ(temperature, c.read ? 25.0 : -99);
            EXPECT_EQ(tc->isConnected(), c.read || call < 3) << "after call " << call;
        }
        EXPECT_EQ(line.writes.size(), 3u) << "every call writes once";
    }
}

// Without a connection the calls return at once and leave the caller's variables as they were;
// connect is the way to open the port.
TEST_F(TcInterfaceTest, AnInterfaceNeverConnectedSendsNothingAndNeverWaits) {
    Interface tc(kPortName);
    double temperature = -99;
    bool active = true;
    EXPECT_FALSE(tc.getTemperature(0, temperature));
    EXPECT_FALSE(tc.getSetTemperature(0, active, temperature));
    EXPECT_FALSE(tc.isControlActive());
    EXPECT_FALSE(tc.sanityCheck(0, true, 20.0));
    tc.setTemperature(0, 20.0, true);
    tc.saveStateDefault();
    tc.disconnect();
    EXPECT_EQ(temperature, -99);
    EXPECT_TRUE(active);
    EXPECT_TRUE(line.events.empty());
    EXPECT_TRUE(clock.pauses().empty());
}

// ---------------------------------------------------------------- sanity check

TEST_F(TcInterfaceTest, SanityCheckClearsWhatMayBeClearedAndRestoresTheControlState) {
    struct Case_t {
        const char *name;
        std::string status;   // reply body to the status frame ("" for none)
        int resetsUnanswered; // resets without an answer before one is answered (3: none answered)
        bool active;          // what the caller believes
        bool result;
        std::vector<std::string> frames;
    };
    // Both frames carry 30.0 degrees, 300 tenths or 012C, for channel 0, and differ in the flag
    // and the checksum.
    const std::string setOn = "YTt00012C01B8\r";
    const std::string setOff = "YTt00012C00B7\r";
    // The second digit after YTs is the error and the third the state: YTs0608 is error 6 with the
    // control off, and its last digit 8 plays no part.
    const std::vector<Case_t> cases = {
        {"no error, control on as expected", "YTs0080", 0, true, true, {kStatusFrame}},
        {"no error, control off as expected", "YTs0070", 0, false, true, {kStatusFrame}},
        {"control off but expected on", "YTs0070", 0, true, true, {kStatusFrame, setOn}},
        {"control on but expected off", "YTs00F0", 0, false, true, {kStatusFrame, setOff}},
        {"error 1 cleared at once", "YTs0180", 0, true, true, {kStatusFrame, kResetFrame}},
        {"error 6 cleared by the third reset",
         "YTs0608",
         2,
         false,
         true,
         {kStatusFrame, kResetFrame, kResetFrame, kResetFrame}},
        {"error 6 cleared, then the control state restored",
         "YTs0600",
         0,
         true,
         true,
         {kStatusFrame, kResetFrame, setOn}},
        {"error 6 never cleared", "YTs0680", 3, true, false, {kStatusFrame, kResetFrame, kResetFrame, kResetFrame}},
        {"error 2 is not reset", "YTs0280", 0, true, false, {kStatusFrame}},
        {"error F is not reset", "YTs0F80", 0, true, false, {kStatusFrame}},
        {"no status", "", 0, true, false, {kStatusFrame}},
        {"error digit not hexadecimal", "YTs0Z80", 0, true, false, {kStatusFrame}},
        {"state digit missing", "YTs00", 0, true, false, {kStatusFrame}},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        auto tc = connectedInterface();
        // connectedInterface has scripted a status answer, which would otherwise reply in the case
        // that wants none.
        script.erase(kStatusFrame);
        // A checksum could pass for a missing field: YTs00 sums to 0x180 and would go out as
        // YTs0080, and the 8 would be read as the state digit.
        if (!c.status.empty()) {
            // Without a checksum, so that the reply ends where the case says.
            answer(kStatusFrame, c.status + "\r");
        }
        int resets = 0;
        line.responder = [&](const std::string &frame) -> std::vector<Arrival_t> {
            if (frame == kResetFrame) {
                // The counter is compared before it goes up. With two unanswered resets, the first
                // sees 0, the second 1, and the third sees 2 and is answered. With three, the
                // check gives up before an answer comes.
                return resets++ < c.resetsUnanswered ? std::vector<Arrival_t>{}
                                                     : std::vector<Arrival_t>{{5ms, reply("YTr0")}};
            }
            const auto found = script.find(frame);
            return found == script.end() ? std::vector<Arrival_t>{} : found->second;
        };
        EXPECT_EQ(tc->sanityCheck(0, c.active, 30.0), c.result);
        EXPECT_EQ(line.writes, c.frames);
        if (resets > 0) {
            // 50 ms before every reset.
            EXPECT_EQ(std::count(clock.pauses().begin(), clock.pauses().end(), 50ms), std::min(resets, 3));
        }
        // The responder above refers to the counter and the case of this round, which are about to
        // go. The next connect needs the scripted one back.
        SetUp();
    }
}

// One ordinary unanswered exchange takes 4300 ms, and this check may need a status, three resets
// and a set command. It has to keep its exchanges shorter than that to stay within three seconds
// in total.
TEST_F(TcInterfaceTest, SanityCheckGivesUpWithinThreeSeconds) {
    struct Case_t {
        const char *name;
        std::string status; // reply body to the status frame ("" for none)
        bool resetAnswered;
        bool setAnswered;
        bool result;
    };
    // A set command without an answer does not make the check fail: the status was read and no
    // error remains, so the result is still true.
    const std::vector<Case_t> cases = {
        {"no status", "", false, false, false},
        {"resets unanswered", "YTs0680", false, false, false},
        {"set-point unanswered", "YTs0070", false, false, true},
        {"error cleared, set-point unanswered", "YTs0670", true, false, true},
        {"everything answered", "YTs0670", true, true, true},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        auto tc = connectedInterface();
        script.clear();
        if (!c.status.empty()) {
            answer(kStatusFrame, reply(c.status));
        }
        if (c.resetAnswered) {
            answer(kResetFrame, reply("YTr0"));
        }
        if (c.setAnswered) {
            answer("YTt00012C01B8\r", reply("YTt0"));
        }
        const auto start = clock.elapsed();
        EXPECT_EQ(tc->sanityCheck(0, true, 30.0), c.result);
        EXPECT_LE(milliseconds(clock.elapsed() - start), 3000);
    }
}

// ---------------------------------------------------------------- fields

TEST_F(TcInterfaceTest, TheTemperatureFieldIsASigned16BitNumberOfTenths) {
    struct Case_t {
        std::string body;
        bool ok;
        double celsius;
    };
    // The limits are inclusive: 05DC is 1500 tenths and accepted, 05DD is 1501 and refused. At the
    // lower end FE70 is -400 and FE6F is -401.
    const std::vector<Case_t> cases = {
        {"YT?00FA", true, 25.0},
        {"YT?FF38", true, -20.0},
        {"YT?ff38", true, -20.0},
        {"YT?0000", true, 0.0},
        {"YT?00FA00", true, 25.0},
        {"YT?00F", false, 0},
        {"YT?00G1", false, 0},
        {"YT? 0FA", false, 0},
        {"YT?-0FA", false, 0},
        {"YT", false, 0},
        // Only -40 to 150 degrees is a reading.
        {"YT?05DC", true, 150.0},
        {"YT?FE70", true, -40.0},
        {"YT?05DD", false, 0},
        {"YT?FE6F", false, 0},
        {"YT?7FFF", false, 0},
        {"YT?8000", false, 0},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.body);
        auto tc = connectedInterface();
        // Sent without a checksum, which could complete a field that is too short: YT?00F would
        // become YT?00F92 and read as 00F9, or 24.9 degrees.
        answer(kTemperature0Frame, c.body + "\r");
        double temperature = -99;
        EXPECT_EQ(tc->getTemperature(0, temperature), c.ok);
        EXPECT_DOUBLE_EQ(temperature, c.ok ? c.celsius : -99);
    }
}

// After the four digits of the set-point come two for the flag, and 01 is the value that means
// active. The flags 02 and 11 are readable but inactive, while a flag with one digit or a Z makes
// the whole reply fail.
TEST_F(TcInterfaceTest, TheSetPointReplyCarriesTheSetPointAndTheActiveFlag) {
    struct Case_t {
        std::string body;
        bool ok;
        double setPoint;
        bool active;
    };
    const std::vector<Case_t> cases = {
        {"YT?012C01", true, 30.0, true},  {"YT?FFC900", true, -5.5, false}, {"YT?012C02", true, 30.0, false},
        {"YT?012C11", true, 30.0, false}, {"YT?012C1", false, 0, false},    {"YT?012C", false, 0, false},
        {"YT?012CZ1", false, 0, false},   {"YT?01X01", false, 0, false},    {"YT?05DD01", false, 0, false},
        {"YT?FE6F01", false, 0, false},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.body);
        auto tc = connectedInterface();
        answer(kSetPoint0Frame, c.body + "\r");
        // Both start at values that show a change: -99 is no possible set-point, and a flag that
        // starts as true has to be written to become false.
        double setPoint = -99;
        bool active = true;
        EXPECT_EQ(tc->getSetTemperature(0, active, setPoint), c.ok);
        // Nothing is written unless both fields are read.
        EXPECT_DOUBLE_EQ(setPoint, c.ok ? c.setPoint : -99);
        EXPECT_EQ(active, c.ok ? c.active : true);
    }
}

// For a single hex digit, having the eight bit is the same as being 8 or more: 7 is 0111 and
// inactive, 8 is 1000 and active. Both letter cases have to be understood.
TEST_F(TcInterfaceTest, TheControlIsActiveWhenTheStateDigitHasItsEightBit) {
    for (const char digit : std::string("0123456789ABCDEFabcdef")) {
        SCOPED_TRACE(digit);
        auto tc = connectedInterface();
        answer(kStatusFrame, reply(std::string("YTs00") + digit));
        const bool expected = std::stoi(std::string(1, digit), nullptr, 16) >= 8;
        EXPECT_EQ(tc->isControlActive(), expected);
    }
}

// ---------------------------------------------------------------- channels and values

TEST_F(TcInterfaceTest, CommandsThatCannotBeFramedAreNotSent) {
    auto tc = connectedInterface();
    double value = -99;
    bool active = true;
    // Channel 10 would read as channel + 50 = 60 or + 40 = 50: another command.
    EXPECT_FALSE(tc->getTemperature(10, value));
    EXPECT_FALSE(tc->getTemperature(-1, value));
    EXPECT_FALSE(tc->getSetTemperature(10, active, value));
    EXPECT_FALSE(tc->getSetTemperature(-1, active, value));
    // The set command has two decimal digits for the channel, so it reaches up to 99, whereas the
    // two queries above stop at channel 9.
    tc->setTemperature(100, 20.0, true);
    tc->setTemperature(-1, 20.0, true);
    tc->setTemperature(0, std::numeric_limits<double>::quiet_NaN(), true);
    tc->setTemperature(0, std::numeric_limits<double>::infinity(), true);
    tc->setTemperature(0, 1e308, true);
    // Temperatures the controller cannot hold.
    tc->setTemperature(0, 150.01, true);
    // Cut to tenths, 150.01 and -40.01 become 1500 and -400, which are both allowed. The range
    // must therefore be checked on the temperature itself, before the cut.
    tc->setTemperature(0, -40.01, true);
    // This is 65537 tenths, which would wrap in 16 bits to 0001 and set 0.1 degrees.
    tc->setTemperature(0, 6553.7, true);
    EXPECT_TRUE(line.writes.empty());
    EXPECT_EQ(value, -99);
    EXPECT_TRUE(active);

    // A control state to restore with a set-point that cannot be sent.
    answer(kStatusFrame, reply("YTs0000"));
    // The status says off and the caller says on, so a set command is due, but it cannot be
    // framed. That makes the check fail, whereas a set command that was sent and not answered does
    // not.
    EXPECT_FALSE(tc->sanityCheck(0, true, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(tc->sanityCheck(0, true, 151.0));
    // Two status frames and no set command. They also show that the refused calls before did not
    // count as unanswered, or the connection would have been gone by now.
    EXPECT_EQ(line.writes, (std::vector<std::string>{kStatusFrame, kStatusFrame}));
    EXPECT_TRUE(tc->isConnected());
}

// ---------------------------------------------------------------- copies

TEST_F(TcInterfaceTest, ACopyDrivesAPortOfItsOwn) {
    auto source = connectedInterface();
    {
        Interface copy(*source);
        ASSERT_EQ(line.ports.size(), 2u);
        const auto &copyPort = *line.ports[1];
        EXPECT_EQ(copyPort.name, kPortName);
        EXPECT_EQ(copyPort.baudrate, 38400u);
        EXPECT_TRUE(copyPort.open);
        EXPECT_TRUE(copy.isConnected());
    }
    // The line keeps a record of each port, which can still be read after the port itself is gone.
    EXPECT_TRUE(line.ports[1]->destroyed);
    EXPECT_TRUE(line.ports[0]->open);
    answer(kTemperature0Frame, reply("YT?00FA"));
    double temperature = 0;
    EXPECT_TRUE(source->getTemperature(0, temperature));

    Interface unconnected("/dev/ttyTC1");
    // Copying does not connect: a source that is closed yields a copy that is closed.
    Interface copyOfUnconnected(unconnected);
    EXPECT_FALSE(copyOfUnconnected.isConnected());
    EXPECT_FALSE(line.ports.back()->open);
}

TEST_F(TcInterfaceTest, AssignmentReplacesThePortAndReleasesTheOldOne) {
    auto source = connectedInterface();
    Interface target("/dev/ttyTC1");
    // The index is kept because the assignment adds a port to the list, and the last entry is then
    // the new one.
    const std::size_t targetPort = line.ports.size() - 1;
    target = *source;
    EXPECT_TRUE(line.ports[targetPort]->destroyed);
    EXPECT_EQ(line.ports.back()->name, kPortName);
    EXPECT_TRUE(line.ports.back()->open);
    EXPECT_TRUE(target.isConnected());

    // Assigning an object to itself must change nothing. Releasing the old port first would
    // destroy the very one that is to be copied.
    const std::size_t portsBefore = line.ports.size();
    const Interface &self = target;
    target = self;
    EXPECT_EQ(line.ports.size(), portsBefore);
    EXPECT_TRUE(target.isConnected());

    // With the source disconnected and destroyed, the target must still work, which it could not
    // do if the two shared a port.
    source->disconnect();
    source.reset();
    answer(kTemperature0Frame, reply("YT?00FA"));
    double temperature = 0;
    EXPECT_TRUE(target.getTemperature(0, temperature));
}

// ---------------------------------------------------------------- port search

TEST_F(TcInterfaceTest, ThePortSearchTakesTheFirstDescriptionThatBeginsWithTheControllersName) {
    auto port = [](std::string name, std::string description) {
        serial::PortInfo info;
        info.port = std::move(name);
        info.description = std::move(description);
        info.hardware_id = "n/a";
        return info;
    };
    struct Case_t {
        const char *name;
        std::vector<serial::PortInfo> ports;
        std::string found;
    };
    const std::vector<Case_t> cases = {
        {"nothing listed", {}, ""},
        {"first of two matches",
         {port("/dev/ttyS0", "ttyS0"), port("/dev/ttyUSB0", "cor]v[el Temperature Controller (COM3)"),
          port("/dev/ttyUSB1", "cor]v[el Temperature Controller")},
         "/dev/ttyUSB0"},
        {"exactly the name", {port("/dev/ttyUSB2", "cor]v[el Temperature Controller")}, "/dev/ttyUSB2"},
        {"other letter case", {port("/dev/ttyUSB0", "Cor]v[el temperature controller")}, ""},
        {"name cut short", {port("/dev/ttyUSB0", "cor]v[el Temperature Controlle")}, ""},
        {"name inside the description", {port("/dev/ttyUSB0", "USB cor]v[el Temperature Controller")}, ""},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        // The lister refers to the current case, so it is replaced in each round and once more
        // after the loop.
        corvel::setPortLister([&c] { return c.ports; });
        EXPECT_EQ(Interface::getSerial(), c.found);
        // The caller owns the object that getInterface returns, and null means that no port was
        // found. The object has its port name but is not connected yet.
        std::unique_ptr<Interface> tc(Interface::getInterface());
        EXPECT_EQ(tc != nullptr, !c.found.empty());
        if (tc) {
            EXPECT_FALSE(tc->isConnected());
            EXPECT_EQ(line.ports.back()->name, c.found);
        }
    }

    // An exception from the listing must not reach the caller; the search then ends as if nothing
    // were listed.
    corvel::setPortLister([]() -> std::vector<serial::PortInfo> { throw std::runtime_error("no listing"); });
    EXPECT_EQ(Interface::getSerial(), "");
    EXPECT_EQ(Interface::getInterface(), nullptr);

    // The prefix that is searched for can be replaced, so that a port with another description is
    // found. TearDown sets it back for the tests that follow.
    corvel::setDescriptionPrefix("Test controller");
    corvel::setPortLister([&] { return std::vector<serial::PortInfo>{port("/dev/pts/7", "Test controller (pty)")}; });
    EXPECT_EQ(Interface::getSerial(), "/dev/pts/7");
}

} // namespace
