// The sample ring and its cursors: waiting rule, row delivery from the four
// tables, max/min decimation with leftovers, stop, and lapped readers.
#include "acquisition/datahook.h"
#include "acquisition/samplering.h"
#include "tests/support/threadwakeups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A ring of 1 voltage, 2 current and 1 general-purpose channel. Row n carries
// its number in every channel, so a delivered row tells where it came from:
// set A holds n * 8 + c; set B differs only in the current channels (+0.5);
// raw codes are the same numbers modulo 4096, negated in set B's currents.
constexpr uint32_t V = 1, C = 2, G = 1, T = V + C + G;
constexpr uint64_t ringRows = SampleRing::rowCount;

using Pattern = std::function<double(uint64_t row, uint32_t channel)>;

double plainValue(uint64_t n, uint32_t c) {
    return double(n * 8 + c);
}
bool isCurrent(uint32_t c) {
    return c >= V && c < V + C;
}
double valueOf(uint64_t n, uint32_t c, bool filtered) {
    return plainValue(n, c) + (!filtered && isCurrent(c) ? 0.5 : 0.0);
}
int16_t codeOf(uint64_t n, uint32_t c, bool filtered) {
    const int16_t code = int16_t((n * 8 + c) % 4096);
    return !filtered && isCurrent(c) ? int16_t(-code) : code;
}

class SampleRingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ring.allocateTables(V, C, G)); }

    // Stores rows as the producer's pass does, in batches: the rows taken
    // from the device (beginTaking, endTaking), then stored and published in
    // slices of `sliceRows` (0: all at the batch's end); the pattern gives set
    // A, set B follows the fixture's rule.
    void write(uint64_t rows, const Pattern &pattern = plainValue, uint32_t sliceRows = 0) {
        uint64_t n = ring.rowsWritten();
        while (rows > 0) {
            SampleRing::Batch batch(ring, sliceRows);
            const uint64_t taken = std::min<uint64_t>(rows, 4096);
            batch.beginTaking();
            batch.endTaking(taken);
            for (uint64_t i = 0; i < taken; ++i, ++n) {
                storeRow(batch, n, pattern);
            }
            rows -= batch.rowsCommitted();
        }
    }

    // Stores row n of the pattern (set B after the fixture's rule) at the
    // batch's next slot and commits it.
    static void storeRow(SampleRing::Batch &batch, uint64_t n, const Pattern &pattern = plainValue) {
        const SampleRing::WriteRow_t row = batch.row();
        for (uint32_t c = 0; c < T; ++c) {
            row.convertedA[c] = pattern(n, c);
            row.convertedB[c] = pattern(n, c) + (isCurrent(c) ? 0.5 : 0.0);
            row.rawA[c] = codeOf(n, c, true);
            row.rawB[c] = codeOf(n, c, false);
        }
        batch.commitRow();
    }

    std::unique_ptr<DataHook> hook() { return std::unique_ptr<DataHook>(ring.createDataHook()); }

    // The rows must be rows first .. first + count - 1 of the fixture pattern.
    static void expectRows(const std::vector<double> &rows, uint64_t first, uint64_t count, bool filtered) {
        ASSERT_EQ(rows.size(), count * T);
        for (uint64_t r = 0; r < count; ++r) {
            for (uint32_t c = 0; c < T; ++c) {
                ASSERT_EQ(rows[r * T + c], valueOf(first + r, c, filtered)) << "row " << r << " channel " << c;
            }
        }
    }

    SampleRing ring;
};

TEST_F(SampleRingTest, HookDeliversRowsWrittenAfterItsCreationFromTheChosenDataSet) {
    write(5);
    auto cursor = hook();
    EXPECT_EQ(cursor->totalChannels, T);
    EXPECT_EQ(cursor->currentChannels, C);
    EXPECT_EQ(cursor->readIndex(), 5u);

    std::vector<double> rows(99, -1.0);
    std::vector<int16_t> codes;
    uint64_t next = 5;
    for (bool filtered : {true, false}) {
        SCOPED_TRACE(filtered ? "set A" : "set B");
        write(3);
        ASSERT_TRUE(cursor->read(rows, filtered, 1, 0));
        expectRows(rows, next, 3, filtered);
        next += 3;

        write(2);
        // Raw rows ignore the decimation factor.
        ASSERT_TRUE(cursor->readRaw(codes, filtered, 5, 0));
        ASSERT_EQ(codes.size(), 2 * T);
        for (uint32_t r = 0; r < 2; ++r) {
            for (uint32_t c = 0; c < T; ++c) {
                EXPECT_EQ(codes[r * T + c], codeOf(next + r, c, filtered));
            }
        }
        next += 2;
    }
    EXPECT_EQ(cursor->readIndex(), uint32_t(next));
    EXPECT_EQ(cursor->takeLostRows(), 0u);
}

// (rows available, rows wanted) → the read returns at once, or waits until
// more rows arrive and then returns every new row.
TEST_F(SampleRingTest, ReadWaitsUntilMoreRowsThanWantedAreNew) {
    struct Case_t {
        uint64_t available;
        uint32_t wanted;
        bool waits;
        uint64_t added; // rows written while it waits
    };
    const Case_t cases[] = {
        {0, 0, true, 1},    // nothing new: waits for one row
        {1, 0, false, 0},   // one new row is enough for 0 wanted
        {10, 10, true, 2},  // 10 wanted needs 11; 12 arrive, all 12 come
        {11, 10, false, 0}, //
        {12, 10, false, 0}, // more than wanted: all of them
        // More than half a ring behind is still "new" (the count is 64-bit).
        {150000, 0, false, 0},
        // A wish beyond half a ring is held at half a ring.
        {131072, UINT32_MAX, false, 0},
    };
    ring.setStopped(false);
    for (const Case_t &test : cases) {
        SCOPED_TRACE(testing::Message() << "available " << test.available << ", wanted " << test.wanted);
        auto cursor = hook();
        const uint64_t first = ring.rowsWritten();
        write(test.available);
        std::vector<double> rows;
        auto result = std::async(std::launch::async, [&] { return cursor->read(rows, true, 1, test.wanted); });
        if (test.waits) {
            EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout) << "returned without enough rows";
            write(test.added);
        }
        if (result.wait_for(30s) != std::future_status::ready) {
            ring.setStopped(true); // release the reader before failing
            result.wait();
            FAIL() << "read did not return";
        }
        EXPECT_TRUE(result.get());
        expectRows(rows, first, test.available + test.added, true);
    }
}

// A waiting reader is woken by the batch that brings its rows, not by every
// batch before it, by the end of each batch's read from the device, or by the
// rows of a reader that waits for fewer: a live view waiting for 25 ms of
// rows of a slow stream woke at every packet. Told by the reader thread's
// voluntary context switches (each a sleep that a wake-up ended); what else
// may wake it is counted from what the test measures: the read's time-out
// slices that passed, each of which may also meet the writer's lock once.
// (tests/acquisition/readerwakeups_test.cpp counts the same with the real
// producer and device.)
TEST_F(SampleRingTest, WaitingReaderIsWokenOnlyWhenItsRowsAreThere) {
    constexpr uint32_t wanted = 1000;
    constexpr int batches = 200;
    constexpr auto slice = 100ms; // the read's time-out slice
    ring.setStopped(false);
    auto cursor = hook();
    // A reader woken by every batch beside it.
    auto eager = hook();
    std::atomic<bool> eagerStop{false};
    eager->setStopFlag(&eagerStop);
    std::atomic<int> eagerReads{0};
    auto eagerReader = std::async(std::launch::async, [&] {
        std::vector<double> taken;
        while (!eagerStop) {
            eager->read(taken, true, 1, 0);
            eagerReads += taken.empty() ? 0 : 1;
        }
    });
    std::atomic<long> readerTid{0};
    std::vector<double> rows;
    auto result = std::async(std::launch::async, [&] {
        readerTid = long(syscall(SYS_gettid));
        return cursor->read(rows, true, 1, wanted);
    });
    auto taskFile = [&](const char *name) {
        return "/proc/self/task/" + std::to_string(readerTid.load()) + "/" + name;
    };
    // The reader asleep (in its wait, once it has begun to read).
    auto asleep = [&] {
        std::ifstream stat(taskFile("stat"));
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
    };
    auto wakeUps = [&] { return vx4test::voluntarySwitchesOf(readerTid.load()); };
    while (readerTid == 0 || !asleep()) {
        std::this_thread::sleep_for(1ms);
    }
    const long before = wakeUps();
    ASSERT_GE(before, 0);
    const auto start = std::chrono::steady_clock::now();
    // One row a batch, the reader given time to sleep again after each.
    for (int b = 0; b < batches; ++b) {
        write(1);
        std::this_thread::sleep_for(1ms);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long woken = wakeUps() - before;
    eagerStop = true;
    ring.wakeReaders();
    eagerReader.wait();
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout) << "returned without enough rows";
    write(wanted + 1 - batches);
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(result.get());
    expectRows(rows, 0, wanted + 1, true);
    const long slices = long(elapsed / slice) + 1;
    // The other reader was woken more often than this one may be.
    EXPECT_GT(eagerReads.load(), 2 * slices + 1);
    EXPECT_LE(woken, 2 * slices + 1) << batches << " batches in "
                                     << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
}

// A waiting reader is woken by the publication that brings its rows, not by
// a later one. The producer publishes step by step; after each publication
// every reader whose rows it brought must return, with every row published
// so far and no more, before the next publication is made, and the others
// go on waiting. The readers' own time-out slices are made longer than the
// test waits for a reader, so only the producer's wake-up can end a wait in
// time (with the usual slice a reader the producer missed would still come
// back, a slice late). Each reader is known to be in its wait before the
// first publication: a read notes the rows it waits for under the ring's
// lock and holds the lock until it waits, so the fewest rows the readers
// wait for (readersWaitRows) changes only then; the readers are started
// from the most rows wanted down so that each start shows.
TEST_F(SampleRingTest, WaitingReaderReturnsAtThePublicationThatBringsItsRows) {
    // How the readers still waiting after the last publication are let go.
    enum End_t { EveryReaderServed, TheirStopFlags, TheRingsStop };
    struct Case_t {
        const char *name;
        std::vector<uint32_t> wants; // rows each reader waits for: one more ends its wait
        uint32_t batchRows;
        uint32_t sliceRows; // rows a batch publishes at once (0: all at its end)
        uint64_t rows;      // rows published in all
        End_t end;
    };
    const Case_t cases[] = {
        {"each slice of an open batch", {4}, 16, 1, 16, EveryReaderServed},
        {"each batch at its end", {4}, 1, 0, 5, EveryReaderServed},
        {"a publication that brings more rows than wanted", {4}, 3, 0, 6, EveryReaderServed},
        {"the rest of a batch at its end, after its slices", {6}, 7, 3, 7, EveryReaderServed},
        {"readers waiting for different rows, batch by batch", {9, 5, 2, 0}, 1, 0, 10, EveryReaderServed},
        {"readers waiting for different rows, slice by slice", {9, 5, 2, 0}, 12, 1, 12, EveryReaderServed},
        // More readers than the producer collects before it lets go of the
        // lock: the rest are woken at once.
        {"twenty readers woken by one publication",
         {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         21,
         0,
         21,
         EveryReaderServed},
        {"a consumer's stop", {50, 2}, 1, 0, 4, TheirStopFlags},
        {"the ring's stop", {50, 2}, 1, 0, 4, TheRingsStop},
    };
    // Longer than the test waits for a reader that should have returned.
    constexpr auto waitSlice = std::chrono::minutes(1);
    constexpr auto returnGuard = 30s;
    for (const Case_t &test : cases) {
        SCOPED_TRACE(test.name);
        ring.setStopped(false);
        const uint64_t first = ring.rowsWritten();
        std::vector<uint32_t> wants = test.wants;
        std::sort(wants.begin(), wants.end(), std::greater<uint32_t>());
        ASSERT_EQ(std::adjacent_find(wants.begin(), wants.end()), wants.end()) << "each start must show";
        struct Reader_t {
            uint32_t wanted = 0;
            std::unique_ptr<DataHook> cursor;
            std::atomic<bool> stop{false};
            std::vector<double> rows;
            std::future<void> read;
            bool returned = false;
        };
        std::vector<std::unique_ptr<Reader_t>> readers;
        // Lets every reader go (a failing case must not leave one waiting).
        auto releaseReaders = [&] {
            ring.setStopped(true);
            for (auto &reader : readers) {
                reader->stop = true;
            }
            ring.wakeReaders();
            for (auto &reader : readers) {
                if (reader->read.valid()) {
                    reader->read.wait();
                }
            }
        };
        for (uint32_t wanted : wants) {
            auto reader = std::make_unique<Reader_t>();
            reader->wanted = wanted;
            reader->cursor = hook();
            reader->cursor->setWaitSlice(waitSlice);
            reader->cursor->setStopFlag(&reader->stop);
            Reader_t *r = reader.get();
            reader->read = std::async(std::launch::async, [r] { r->cursor->read(r->rows, true, 1, r->wanted); });
            readers.push_back(std::move(reader));
            while (ring.readersWaitRows() != wanted + 1) {
                if (readers.back()->read.wait_for(0s) == std::future_status::ready) {
                    releaseReaders();
                    FAIL() << "a reader waiting for " << wanted << " rows returned before any was published";
                }
                std::this_thread::sleep_for(100us);
            }
        }
        // Checks every reader after a publication: those whose rows it
        // brought have returned with the rows published; the others wait.
        // False once a reader was not woken (the readers are then let go).
        auto readersFollow = [&](uint64_t published) {
            for (auto &reader : readers) {
                if (reader->returned) {
                    continue;
                }
                if (published <= reader->wanted) {
                    EXPECT_EQ(reader->read.wait_for(0s), std::future_status::timeout)
                        << "a reader waiting for " << reader->wanted << " rows returned after " << published;
                    continue;
                }
                if (reader->read.wait_for(returnGuard) != std::future_status::ready) {
                    ADD_FAILURE() << "a reader waiting for " << reader->wanted
                                  << " rows was not woken by the publication that brought them (" << published
                                  << " rows published)";
                    releaseReaders();
                    return false;
                }
                reader->returned = true;
                SCOPED_TRACE(testing::Message() << "reader waiting for " << reader->wanted << " rows");
                expectRows(reader->rows, first, published, true);
            }
            return true;
        };
        bool followed = true;
        uint64_t n = first;
        while (followed && n < first + test.rows) {
            SampleRing::Batch batch(ring, test.sliceRows);
            const uint64_t batchEnd = std::min(n + test.batchRows, first + test.rows);
            batch.beginTaking();
            batch.endTaking(batchEnd - n);
            for (uint64_t before = ring.rowsWritten(); followed && n < batchEnd; ++n) {
                storeRow(batch, n);
                const uint64_t now = ring.rowsWritten();
                if (now != before) {
                    followed = readersFollow(now - first);
                    before = now;
                }
            }
            if (!followed) {
                break;
            }
            const uint64_t before = ring.rowsWritten();
            batch.finish();
            if (ring.rowsWritten() != before) {
                followed = readersFollow(ring.rowsWritten() - first);
            }
        }
        if (!followed) {
            return;
        }
        if (test.end == TheirStopFlags) {
            for (auto &reader : readers) {
                reader->stop = true;
            }
            ring.wakeReaders();
        } else if (test.end == TheRingsStop) {
            ring.setStopped(true);
        }
        for (auto &reader : readers) {
            if (reader->returned) {
                continue;
            }
            if (test.end == EveryReaderServed) {
                ADD_FAILURE() << "a reader waiting for " << reader->wanted << " rows never returned";
            } else if (reader->read.wait_for(returnGuard) != std::future_status::ready) {
                ADD_FAILURE() << "a reader waiting for " << reader->wanted << " rows was not woken by the stop";
            } else {
                SCOPED_TRACE(testing::Message() << "reader waiting for " << reader->wanted << " rows, stopped");
                expectRows(reader->rows, first, test.rows, true);
                reader->returned = true;
            }
        }
        releaseReaders();
    }
}

// How long the nearest reader can wait, as the producer tells the device
// library: each cursor counts with the most rows of its last eight reads (a
// live view asks for fewer just before a redraw, and should not make the
// stream come in smaller runs for it), the ring with the fewest of any cursor
// that has read; a cursor that is deleted no longer counts.
TEST_F(SampleRingTest, ReadersWaitIsTheFewestRowsAnyCursorUsuallyWaitsFor) {
    ring.setStopped(false);
    write(1);
    EXPECT_EQ(ring.readersWaitRows(), 0u) << "no cursor";
    auto liveView = hook();
    EXPECT_EQ(ring.readersWaitRows(), 0u) << "a cursor that has not read";
    std::vector<double> rows;
    // Each read returns at once: more rows are there than wanted.
    const auto readWanting = [&](DataHook &cursor, uint32_t wanted) {
        write(wanted + 1);
        cursor.read(rows, true, 1, wanted);
    };
    for (uint32_t wanted : {30u, 30u, 30u, 8u}) {
        readWanting(*liveView, wanted);
    }
    EXPECT_EQ(ring.readersWaitRows(), 31u) << "the most of its last reads";
    for (int i = 0; i < 8; ++i) {
        readWanting(*liveView, 8);
    }
    EXPECT_EQ(ring.readersWaitRows(), 9u) << "eight reads later only the fewer rows count";
    {
        auto writer = hook();
        readWanting(*writer, 0);
        EXPECT_EQ(ring.readersWaitRows(), 1u) << "a cursor that takes every row";
    }
    EXPECT_EQ(ring.readersWaitRows(), 9u) << "the deleted cursor no longer counts";
}

TEST_F(SampleRingTest, StoppedRingEndsTheWaitWithTheRowsThatWereWritten) {
    auto cursor = hook();
    std::vector<double> rows(12, 1.0);
    // Stopped and nothing new: at once, empty, still true.
    ASSERT_TRUE(cursor->read(rows, false, 1, 10));
    EXPECT_TRUE(rows.empty());

    ring.setStopped(false);
    auto result = std::async(std::launch::async, [&] { return cursor->read(rows, false, 1, 10); });
    write(3);
    EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout) << "3 rows must not satisfy 10 wanted";
    ring.setStopped(true);
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    expectRows(rows, 0, 3, false);
}

TEST_F(SampleRingTest, StopFlagEndsTheWaitOfItsHookOnly) {
    ring.setStopped(false);
    auto flagged = hook();
    auto other = hook();
    std::atomic<bool> stop{false};
    flagged->setStopFlag(&stop);
    std::vector<double> flaggedRows(4, 1.0), otherRows;
    auto flaggedRead = std::async(std::launch::async, [&] { return flagged->read(flaggedRows, true, 1, 0); });
    auto otherRead = std::async(std::launch::async, [&] { return other->read(otherRows, true, 1, 0); });
    stop = true;
    ring.wakeReaders();
    ASSERT_EQ(flaggedRead.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(flaggedRows.empty());
    EXPECT_EQ(otherRead.wait_for(300ms), std::future_status::timeout);
    write(1);
    ASSERT_EQ(otherRead.wait_for(30s), std::future_status::ready);
    expectRows(otherRows, 0, 1, true);
}

// A read limit cuts each read to that many rows, leaving the rest, in order,
// for the next reads; once the stop flag is set a read takes every row (a
// consumer's last read after its stop must not leave rows behind).
TEST_F(SampleRingTest, ReadLimitLeavesTheRestForTheNextReadsUntilTheStop) {
    struct Case_t {
        const char *name;
        uint32_t limit;
        uint64_t written;
        std::vector<uint64_t> reads; // rows each read delivers, the last after the stop
    };
    const Case_t cases[] = {
        {"no limit", 0, 10, {10, 0}},
        {"limit above the new rows", 16, 10, {10, 0}},
        {"limit equal to the new rows", 10, 10, {10, 0}},
        {"limit cuts the reads", 4, 10, {4, 4, 2, 0}},
        {"the stop takes the rest", 3, 10, {3, 7}},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        auto cursor = hook();
        std::atomic<bool> stop{false};
        cursor->setStopFlag(&stop);
        cursor->setReadLimit(c.limit);
        uint64_t next = ring.rowsWritten();
        write(c.written);
        std::vector<double> rows;
        for (std::size_t r = 0; r < c.reads.size(); ++r) {
            SCOPED_TRACE(r);
            stop = r + 1 == c.reads.size();
            ASSERT_TRUE(cursor->read(rows, true, 1, 0));
            expectRows(rows, next, c.reads[r], true);
            EXPECT_EQ(cursor->lastReadStart(), next);
            next += c.reads[r];
        }
        EXPECT_EQ(cursor->readEnd(), ring.rowsWritten());
        EXPECT_EQ(cursor->takeLostRows(), 0u);
    }
}

// Decimation k ≥ 2 turns each 2k rows into a row of maxima and a row of
// minima; rows that do not fill a group are delivered first by the next read.
TEST_F(SampleRingTest, DecimationGivesMaxMinPairsAndKeepsLeftovers) {
    // Channel 0 constant, 1 rising, 2 falling, 3 jumping about.
    const Pattern pattern = [](uint64_t n, uint32_t c) {
        const double values[] = {7.0, double(n), -double(n), double((n * 7) % 11) - 5.0};
        return values[c];
    };
    struct Case_t {
        uint32_t decimation;
        uint64_t rows;
        uint64_t outputRows;
        uint64_t leftover;
    };
    const Case_t cases[] = {
        {0, 20, 20, 0}, {1, 20, 20, 0}, {2, 8, 4, 0}, {3, 20, 6, 2}, {10, 19, 0, 19},
    };
    for (const Case_t &test : cases) {
        SCOPED_TRACE(testing::Message() << "decimation " << test.decimation << ", rows " << test.rows);
        auto cursor = hook();
        const uint64_t first = ring.rowsWritten();
        const uint64_t group = test.decimation > 1 ? 2 * test.decimation : 1;
        // Expected output of the groups starting at row `from`, computed the
        // plain way.
        auto expected = [&](uint64_t from, uint64_t groups) {
            std::vector<double> out;
            for (uint64_t g = 0; g < groups; ++g) {
                std::vector<double> hi(T, -INFINITY), lo(T, INFINITY);
                for (uint64_t n = from + g * group; n < from + (g + 1) * group; ++n) {
                    for (uint32_t c = 0; c < T; ++c) {
                        hi[c] = std::max(hi[c], pattern(n, c));
                        lo[c] = std::min(lo[c], pattern(n, c));
                    }
                }
                out.insert(out.end(), hi.begin(), hi.end());
                if (group > 1) {
                    out.insert(out.end(), lo.begin(), lo.end());
                }
            }
            return out;
        };

        write(test.rows, pattern);
        std::vector<double> rows;
        ASSERT_TRUE(cursor->read(rows, true, test.decimation, 0));
        EXPECT_EQ(rows, expected(first, test.outputRows / (group > 1 ? 2 : 1)));
        if (group > 1 && !rows.empty()) {
            EXPECT_EQ(rows[0], rows[T]) << "a constant channel has equal maximum and minimum";
        }

        // The leftovers open the next read's first group.
        const uint64_t consumed = test.rows - test.leftover;
        write(group - test.leftover % group, pattern);
        ASSERT_TRUE(cursor->read(rows, true, test.decimation, 0));
        const uint64_t groups = (test.leftover + group - test.leftover % group) / group;
        EXPECT_EQ(rows, expected(first + consumed, groups));
    }
}

// A reader that falls a ring behind jumps to rows it can still copy and
// counts the ones it lost: delivered + lost = written, nothing overwritten.
TEST_F(SampleRingTest, LappedReaderSkipsToValidRowsAndReportsTheLoss) {
    struct Case_t {
        bool producerRunning;
        uint64_t firstDelivered; // of ringRows + 1000 written
    };
    const uint64_t written = ringRows + 1000;
    const Case_t cases[] = {
        {false, 1000},                                          // the whole ring is intact
        {true, written - (ringRows - DataHook::laggingMargin)}, // keeps clear of the producer
    };
    for (const Case_t &test : cases) {
        SCOPED_TRACE(test.producerRunning ? "producer running" : "producer stopped");
        ring.setStopped(!test.producerRunning);
        auto cursor = hook();
        const uint64_t base = ring.rowsWritten();
        write(written);
        std::vector<double> rows;
        ASSERT_TRUE(cursor->read(rows, true, 1, 0));
        EXPECT_EQ(cursor->takeLostRows(), test.firstDelivered);
        EXPECT_EQ(cursor->takeLostRows(), 0u) << "a loss is reported once";
        expectRows(rows, base + test.firstDelivered, written - test.firstDelivered, true);

        // Afterwards it reads on without loss.
        write(10);
        ASSERT_TRUE(cursor->read(rows, true, 1, 0));
        expectRows(rows, base + written, 10, true);
        EXPECT_EQ(cursor->takeLostRows(), 0u);
    }
}

// Losses recorded by the producer reach every cursor that reads past them,
// once, in stream order with the cursor's own skipped rows; a cursor never
// hears of losses from before its creation, nor of one whose following row
// it has not read yet.
TEST_F(SampleRingTest, CursorsTakeEveryLossTheyReadPastOnce) {
    auto recordLoss = [this](DataLoss_t::Cause_t cause, int64_t rows) {
        SampleRing::Batch batch(ring);
        return batch.recordLoss(cause, rows);
    };
    write(4);
    recordLoss(DataLoss_t::DeviceLostData, DataLoss_t::unknownRows); // before the cursor
    auto cursor = hook();
    const uint64_t base = ring.rowsWritten();
    write(3);
    const DataLoss_t overflow = recordLoss(DataLoss_t::DeviceBufferOverflow, DataLoss_t::unknownRows);
    EXPECT_EQ(overflow.position, base + 3);
    write(2);
    const DataLoss_t gap = recordLoss(DataLoss_t::StreamGap, 40);
    std::vector<double> rows;
    ASSERT_TRUE(cursor->read(rows, true, 1, 0));

    struct Expected_t {
        DataLoss_t::Cause_t cause;
        int64_t rows;
        uint64_t position;
    };
    auto expectLosses = [](const std::vector<DataLoss_t> &losses, const std::vector<Expected_t> &expected) {
        ASSERT_EQ(losses.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(losses[i].cause, expected[i].cause);
            EXPECT_EQ(losses[i].rows, expected[i].rows);
            EXPECT_EQ(losses[i].position, expected[i].position);
        }
    };
    // The gap lies before a row not read yet.
    expectLosses(cursor->takeLosses(), {{DataLoss_t::DeviceBufferOverflow, -1, base + 3}});
    EXPECT_TRUE(cursor->takeLosses().empty()) << "a loss is taken once";

    // A second loss at the same place, then a lap of the ring: the gaps come
    // first, then the cursor's own skipped rows.
    recordLoss(DataLoss_t::DeviceLostData, DataLoss_t::unknownRows);
    ring.setStopped(true);
    write(ringRows + 5);
    ASSERT_TRUE(cursor->read(rows, true, 1, 0));
    expectLosses(cursor->takeLosses(), {{DataLoss_t::StreamGap, 40, gap.position},
                                        {DataLoss_t::DeviceLostData, -1, gap.position},
                                        {DataLoss_t::ReaderLapped, 5, gap.position + 5}});
    EXPECT_EQ(cursor->lastReadStart(), gap.position + 5);

    auto later = hook();
    write(1);
    ASSERT_TRUE(later->read(rows, true, 1, 0));
    EXPECT_TRUE(later->takeLosses().empty());
}

// A cursor never reads rows its tables do not hold: rows stored before the
// tables were (re)allocated, or rows of another width. It counts them as lost.
TEST_F(SampleRingTest, CursorNeverReadsRowsItsTablesDoNotHold) {
    ring.releaseTables();
    auto beforeTables = hook();
    EXPECT_EQ(beforeTables->totalChannels, 0u);
    ASSERT_TRUE(ring.allocateTables(V, C, G));
    auto older = hook();
    write(5);
    ASSERT_TRUE(ring.allocateTables(V, C, G)); // a new producer, fresh tables
    write(2);

    std::vector<double> rows(8, 0.0);
    ASSERT_TRUE(older->read(rows, true, 1, 0));
    EXPECT_EQ(older->takeLostRows(), 5u);
    expectRows(rows, 5, 2, true);
    ASSERT_TRUE(beforeTables->read(rows, true, 1, 0));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(beforeTables->takeLostRows(), 7u);

    ASSERT_TRUE(ring.allocateTables(1, 1, 0));
    {
        SampleRing::Batch batch(ring);
        std::fill_n(batch.row().convertedA, 2, 1.0);
        batch.commitRow();
    }
    ASSERT_TRUE(older->read(rows, true, 1, 0));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(older->takeLostRows(), 1u);
    EXPECT_EQ(hook()->totalChannels, 2u);
}

// A batch stores rows without holding the ring's lock: while it is open,
// other threads make cursors, read the write position and wake readers; its
// rows reach the readers slice by slice, the last ones when it finishes.
TEST_F(SampleRingTest, OpenBatchPublishesRowsBySliceAndLeavesTheLockFree) {
    ring.setStopped(false);
    auto cursor = hook();
    constexpr uint32_t slice = 16;
    std::vector<double> rows;
    {
        SampleRing::Batch batch(ring, slice);
        for (uint64_t n = 0; n < 2 * slice + 5; ++n) {
            const SampleRing::WriteRow_t row = batch.row();
            for (uint32_t c = 0; c < T; ++c) {
                row.convertedA[c] = plainValue(n, c);
                row.rawA[c] = codeOf(n, c, true);
            }
            batch.commitRow();
        }
        // Only a ring that held its lock through the batch would keep these
        // calls waiting; the guard merely ends such a wait.
        auto fromAnotherThread = std::async(std::launch::async, [this] {
            std::unique_ptr<DataHook> other(ring.createDataHook());
            ring.wakeReaders();
            return std::make_pair(ring.rowsWritten(), other->readIndex());
        });
        ASSERT_EQ(fromAnotherThread.wait_for(60s), std::future_status::ready) << "the open batch holds the lock";
        EXPECT_EQ(fromAnotherThread.get(), std::make_pair(uint64_t(2 * slice), uint32_t(2 * slice)));

        ASSERT_TRUE(cursor->read(rows, true, 1, 0));
        expectRows(rows, 0, 2 * slice, true);
    }
    ASSERT_TRUE(cursor->read(rows, true, 1, 0));
    expectRows(rows, 2 * slice, 5, true);
    EXPECT_EQ(cursor->takeLostRows(), 0u);
}

// Rows a batch took from the device before a cursor was made belong before
// it, even when the batch publishes them later (a Record after a purge must
// not get rows from before the purge); a cursor made during the read waits
// for its end.
TEST_F(SampleRingTest, CursorStartsAfterTheRowsABatchHasTakenFromTheDevice) {
    ring.setStopped(false);
    write(3);
    std::vector<double> rows;
    SampleRing::Batch batch(ring, 4);
    batch.beginTaking();
    auto duringRead = std::async(std::launch::async, [this] { return hook(); });
    // Only a cursor that waits for the read's end can start after its rows.
    batch.endTaking(6);
    auto afterRead = hook();
    for (uint64_t n = 3; n < 9; ++n) {
        const SampleRing::WriteRow_t row = batch.row();
        std::fill_n(row.convertedA, T, -1.0); // taken before the cursors
        batch.commitRow();
    }
    batch.finish();
    ASSERT_EQ(duringRead.wait_for(60s), std::future_status::ready);
    auto madeDuringRead = duringRead.get();
    write(2);
    for (DataHook *cursor : {afterRead.get(), madeDuringRead.get()}) {
        ASSERT_TRUE(cursor->read(rows, true, 1, 0));
        expectRows(rows, 9, 2, true);
        EXPECT_EQ(cursor->takeLostRows(), 0u);
    }
}

// The slots a batch has reserved may be overwritten at any moment: a reader
// never delivers the rows they held, it counts them as lost.
TEST_F(SampleRingTest, ReaderSkipsRowsWhoseSlotsAnOpenBatchReserved) {
    constexpr uint32_t slice = 16;
    for (bool producerRunning : {false, true}) {
        SCOPED_TRACE(producerRunning ? "producer running" : "producer stopped");
        ring.setStopped(!producerRunning);
        auto cursor = hook();
        const uint64_t base = ring.rowsWritten();
        write(ringRows - DataHook::laggingMargin);
        if (!producerRunning) {
            write(DataHook::laggingMargin);
        }
        // The whole ring (stopped) or all it may copy (running) is new to
        // the cursor; the next batch reserves the slots of its oldest rows.
        const uint64_t written = ring.rowsWritten() - base;
        SampleRing::Batch batch(ring, slice);
        const SampleRing::WriteRow_t row = batch.row();
        std::fill_n(row.convertedA, T, -1.0); // half stored
        std::vector<double> rows;
        ASSERT_TRUE(cursor->read(rows, true, 1, 0));
        EXPECT_EQ(cursor->takeLostRows(), slice);
        expectRows(rows, base + slice, written - slice, true);
        batch.commitRow();
        batch.finish();
        ASSERT_TRUE(cursor->read(rows, true, 1, 0));
        ASSERT_EQ(rows.size(), std::size_t(T));
        EXPECT_EQ(rows[0], -1.0);
    }
}

// One writer and several readers at once: every reader sees whole rows, in
// order, each once, and accounts for every row written.
TEST_F(SampleRingTest, ConcurrentReadersSeeEveryRowOnceAndInOrder) {
    constexpr uint64_t total = ringRows + ringRows / 2;
    constexpr int readers = 4;
    ring.setStopped(false);
    std::vector<std::unique_ptr<DataHook>> cursors;
    for (int i = 0; i < readers; ++i) {
        cursors.push_back(hook());
    }
    std::vector<std::future<std::string>> results;
    for (int i = 0; i < readers; ++i) {
        results.push_back(std::async(std::launch::async, [&, i]() -> std::string {
            DataHook &cursor = *cursors[size_t(i)];
            const bool raw = i % 2 == 1;
            const bool filtered = i < 2;
            std::vector<double> rows;
            std::vector<int16_t> codes;
            uint64_t next = 0; // every row before it was delivered or lost
            for (;;) {
                const bool stopped = ring.isStopped();
                raw ? cursor.readRaw(codes, filtered, 1, uint32_t(i) * 100) : cursor.read(rows, filtered, 1, 0);
                next += cursor.takeLostRows();
                const uint64_t count = (raw ? codes.size() : rows.size()) / T;
                for (uint64_t r = 0; r < count; ++r, ++next) {
                    for (uint32_t c = 0; c < T; ++c) {
                        const bool match = raw ? codes[r * T + c] == codeOf(next, c, filtered)
                                               : rows[r * T + c] == valueOf(next, c, filtered);
                        if (!match) {
                            return "reader " + std::to_string(i) + ": wrong value at row " + std::to_string(next);
                        }
                    }
                }
                if (stopped && count == 0) {
                    break;
                }
            }
            return next == total ? "" : "reader " + std::to_string(i) + " accounted for " + std::to_string(next);
        }));
    }
    for (uint64_t done = 0; done < total; done += 1000) {
        write(std::min<uint64_t>(1000, total - done));
        std::this_thread::sleep_for(200us);
    }
    ring.setStopped(true);
    for (auto &result : results) {
        ASSERT_EQ(result.wait_for(120s), std::future_status::ready);
        EXPECT_EQ(result.get(), "");
    }
}

} // namespace
