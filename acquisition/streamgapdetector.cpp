#include "acquisition/streamgapdetector.h"

#include <algorithm>
#include <cmath>

namespace {

double seconds(StreamGapDetector::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

void StreamGapDetector::setRate(double rowsPerSecond) {
    rate = std::isfinite(rowsPerSecond) && rowsPerSecond > 0.0 ? rowsPerSecond : 0.0;
    started = false;
}

double StreamGapDetector::slackRows() const {
    return rate * seconds(schedulingSlack) + shapeRows;
}

void StreamGapDetector::onConnectionLost(uint64_t heldRows, uint64_t nextPosition) {
    if (!started || connectionLost) {
        return;
    }
    if (nextPosition != ownCount) {
        nextRow = nextPosition;
    }
    connectionLost = true;
    heldAtLoss = heldRows;
}

bool StreamGapDetector::onTimeWith(Clock::time_point now, uint64_t rows, uint64_t queued) const {
    if (rate <= 0.0 || !started) {
        return true;
    }
    const double balance = static_cast<double>(delivered + rows + queued) - static_cast<double>(openingQueued) -
                           rate * seconds(now - openedAt);
    const double allowedNow = rate * tolerance * seconds(now - levelAt) + slackRows();
    return balance >= level - allowedNow;
}

void StreamGapDetector::onRowsDiscarded(uint64_t rows) {
    if (started) {
        delivered += rows;
        // A purge comes with a reset, which restarts the devices' packets
        // (and pairs several devices' packets anew): the stream may go on up
        // to a packet lower. The level becomes the best fresh count of the
        // settling time after it, no lower than the slack below (a gap under
        // way is still told), so resets do not add up.
        if (shapeRows > 0.0 && !relevelling) {
            relevelling = true;
            relevelSeen = false;
            relevelFloor = level - slackRows();
        }
    }
    if (connectionLost) {
        heldAtLoss -= std::min(heldAtLoss, rows);
    }
    // The dropped rows never reach the stream, which goes on from nextRow: a
    // row noted past them moves back by as many.
    const auto goOnWithout = [this, rows](uint64_t &row) {
        if (row > nextRow) {
            row = std::max(nextRow, row - std::min(row, rows));
        }
    };
    goOnWithout(onTimeRow);
    goOnWithout(firstShortRow);
    goOnWithout(grownRow);
    goOnWithout(receivedRow);
    goOnWithout(closedRow);
    goOnWithout(judgedUntil);
    goOnWithout(returnRow);
    for (size_t i = 0; i < crossingCount; ++i) {
        goOnWithout(crossings[i].row);
    }
    for (size_t i = 0; i < heldCount; ++i) {
        goOnWithout(heldReports[i].row);
        goOnWithout(heldReports[i].end);
    }
}

int64_t StreamGapDetector::onRows(Clock::time_point now, uint64_t rows, uint64_t queued, uint64_t firstRow, bool fresh,
                                  std::optional<Clock::time_point> wholeFrom, const Look_t *looks, size_t lookCount) {
    if (firstRow != ownCount) {
        nextRow = firstRow;
    }
    const uint64_t deliveredFrom = nextRow;
    nextRow += rows;
    if (rate <= 0.0 || !started) {
        // Rows before the stream opens are never judged; a shortfall judged
        // before it stopped is told now.
        judgedUntil = std::max(judgedUntil, nextRow + queued);
        if (heldCount > 0) {
            return releaseReport(deliveredFrom, true);
        }
    }
    if (rate <= 0.0) {
        return 0;
    }
    if (!started) {
        if (rows == 0) {
            return 0; // the stream opens with the first rows
        }
        started = true;
        openedAt = now;
        openingQueued = queued;
        delivered = 0;
        level = 0.0;
        levelAt = now;
        onTimeRow = nextRow + queued;
        shortSeen = false;
        calmSeen = false;
        laterLoss = false;
        windowStart = now;
        settlingWindow = false;
        connectionLost = false;
        outagePending = false;
        freshSeen = false;
        relevelling = false;
        lastPassAt = now;
        return 0;
    }
    if (connectionLost && rows > 0) {
        // The rows held at the loss come first; the rows made after the
        // return follow them (in this pass or a later one).
        connectionLost = false;
        outagePending = true;
        returnedAt = now;
        returnRow = nextRow - rows + heldAtLoss;
    }
    delivered += rows;
    const double balance =
        static_cast<double>(delivered + queued) - static_cast<double>(openingQueued) - rate * seconds(now - openedAt);
    const bool exact = fresh || wholeFrom.has_value();
    if (exact && !connectionLost && !outagePending) {
        for (size_t i = 0; i < lookCount; i++) {
            const Look_t &look = looks[i];
            if (look.at <= lastPassAt || look.at >= now || look.behind > nextRow + queued) {
                continue;
            }
            const double lookBalance = balance - static_cast<double>(look.behind) + rate * seconds(now - look.at);
            track(look.at, lookBalance, lookBalance, true, true, nextRow + queued - look.behind);
        }
    }
    // A whole count that was slow is judged at the earliest moment it may
    // hold (its balance is then the highest it may be): short even so, it
    // was short; else it places nothing.
    const double shortBalance =
        fresh || !wholeFrom || *wholeFrom >= now ? balance : balance + rate * seconds(now - *wholeFrom);
    track(now, balance, shortBalance, exact, fresh, nextRow + queued);
    if (relevelling && fresh) {
        if (!relevelSeen) {
            relevelSeen = true;
            relevelFrom = now;
            relevelBest = balance;
        }
        relevelBest = std::max(relevelBest, balance);
        if (now - relevelFrom >= settling) {
            relevelling = false;
            if (relevelBest < level) {
                level = std::max(relevelBest, relevelFloor);
                levelAt = now;
            }
        }
    }
    lastPassAt = now;
    if (fresh) {
        freshBalance = balance;
        freshSeen = true;
    }
    if (laterLoss) {
        laterLoss = false;
        if (settlingWindow && laterLossAfterOnTime) {
            // Judged at its level: it lost nothing (nor did an outage in it).
            judge(level);
        } else if (settlingWindow) {
            judge(closedBestSeen ? closedBest : laterLossBalance);
            // The later loss is a shortfall of its own from where it began.
            beginShortfall(laterLossRow, laterLossBalance, laterLossShortBalance);
        }
    }
    if (exact && settlingWindow) {
        closedBest = closedBestSeen ? std::max(closedBest, balance) : balance;
        closedBestSeen = true;
    }
    if (settlingWindow) {
        endSettlingPeriods(now);
        // A count that was not fresh finds fewer rows than had come: the
        // balances it finds never tell that the stream has settled, so a
        // window is judged on fresh counts, at its horizon on the best of
        // every count.
        if (fresh) {
            periodBest = periodSeen ? std::max(periodBest, balance) : balance;
            periodSeen = true;
        }
        periodAnyBest = periodAnySeen ? std::max(periodAnyBest, balance) : balance;
        periodAnySeen = true;
        const bool steady = fresh && lastSeen && earlierSeen && std::fabs(lastBest - earlierBest) <= slackRows();
        if (steady && static_cast<double>(queued) <= rate * seconds(caughtUpBacklog)) {
            judge(std::max(lastBest, earlierBest));
        } else if (now - closedAt >= horizon) {
            // The last fresh count, however long ago, found every row that
            // had come by then.
            double best = lastAnySeen ? std::max(lastAnyBest, balance) : balance;
            judge(freshSeen ? std::max(best, freshBalance) : best);
        }
    }
    // A window closes only on a pass with rows: rows that a stall held back,
    // not lost, arrive with it. One still waiting closes the next one later.
    if (!settlingWindow && rows > 0 && now - windowStart >= window) {
        windowStart = now;
        closedAt = now;
        closedRow = nextRow + queued;
        settlingWindow = true;
        periodStart = now;
        periodBest = balance;
        periodSeen = fresh;
        periodAnyBest = balance;
        periodAnySeen = true;
        closedBest = balance;
        closedBestSeen = exact;
        lastSeen = false;
        earlierSeen = false;
        lastAnySeen = false;
    }
    return releaseReport(deliveredFrom, false);
}

void StreamGapDetector::track(Clock::time_point at, double balance, double shortBalance, bool exact, bool fresh,
                              uint64_t row) {
    // Rows are never received ahead of the device: a peak is a level the
    // stream really reached.
    if (balance > level) {
        level = balance;
        levelAt = at;
    } else if (balance >= level - 0.5 * slackRows()) {
        // On time within half the slack: the allowance for a slow crystal
        // counts from here, so a peak never quite met again does not forgive
        // a loss that grows with the stream's age (the other half covers the
        // drift while a window settles).
        levelAt = at;
    }
    // Within the tolerance nothing is missing yet. The first exact count
    // that finds the stream short has received every row made before the
    // shortfall began, and none after: that is where it began.
    const double allowedNow = rate * tolerance * seconds(at - levelAt) + slackRows();
    // A window waiting to be judged whose rows had all come, the stream
    // calm after them as fresh counts found it for a while.
    const bool windowCameWhole =
        settlingWindow && !laterLoss && receivedRow > closedRow && calmSeen && calmUntil - calmFrom >= settling;
    if (balance >= level - allowedNow) {
        onTimeRow = row;
        if (shortSeen) {
            calmSeen = false;
        }
        shortSeen = false;
        if (fresh) {
            noteCalm(at, balance);
        }
    } else if (!exact || shortBalance >= level - allowedNow) {
        // Short only as far as anyone can tell: placed by the counts around it.
    } else if (!shortSeen) {
        if (windowCameWhole) {
            // On time after every row of the window: it lost nothing, and
            // this shortfall is a later window's.
            laterLoss = true;
            laterLossAfterOnTime = true;
        }
        beginShortfall(row, balance, shortBalance);
    } else {
        // Only fresh counts tell by how much the shortfall grew between two
        // counts; without them it stays where it was first found.
        if (fresh && balance < grownBalance - slackRows()) {
            if (windowCameWhole) {
                // Fresh counts found the shortfall no larger for a while.
                // Beyond their spread, rows that go missing now are a later
                // window's loss, and the window's own is as the counts before
                // found it; within it, they are the last rows of the
                // shortfall those counts saw, or the first of a new one.
                if (balance < calmLow - slackRows()) {
                    laterLoss = true;
                    laterLossAfterOnTime = false;
                    laterLossRow = receivedRow;
                    laterLossBalance = balance;
                    laterLossShortBalance = shortBalance;
                }
                receivedRow = row;
                return;
            }
            // Rows went missing since the last count, after those it had received.
            grownBalance = balance;
            grownRow = receivedRow;
            calmSeen = false;
        } else if (fresh) {
            noteCalm(at, balance);
        }
        noteCrossing(level - shortBalance, receivedRow);
    }
    if (exact) {
        receivedRow = row;
    }
}

void StreamGapDetector::beginShortfall(uint64_t row, double balance, double shortBalance) {
    shortSeen = true;
    firstShortRow = row;
    grownBalance = balance;
    grownRow = row;
    calmSeen = false;
    crossingCount = 0;
    noteCrossing(level - shortBalance, row);
}

void StreamGapDetector::noteCalm(Clock::time_point at, double balance) {
    if (!calmSeen) {
        calmSeen = true;
        calmFrom = at;
        calmLow = balance;
    }
    calmUntil = at;
    calmLow = std::min(calmLow, balance);
}

void StreamGapDetector::endSettlingPeriods(Clock::time_point now) {
    for (int ended = 0; now - periodStart >= settling; ended++) {
        if (ended == 2) {
            // A long silence: only the last two periods matter, both empty.
            periodStart = now;
            lastSeen = earlierSeen = lastAnySeen = false;
            break;
        }
        earlierBest = lastBest;
        earlierSeen = lastSeen;
        lastBest = periodBest;
        lastSeen = periodSeen;
        periodSeen = false;
        lastAnyBest = periodAnyBest;
        lastAnySeen = periodAnySeen;
        periodAnySeen = false;
        periodStart += settling;
    }
}

void StreamGapDetector::noteCrossing(double missing, uint64_t row) {
    if (crossingCount > 0 && missing < crossings[crossingCount - 1].missing * crossingStep) {
        return;
    }
    // Full: the last one is replaced, so the last stays the largest.
    crossings[std::min(crossingCount, crossings.size() - 1)] = {missing, row};
    crossingCount = std::min(crossingCount + 1, crossings.size());
}

uint64_t StreamGapDetector::shortfallStart(double shortfall) const {
    for (size_t i = 0; i < crossingCount; ++i) {
        if (crossings[i].missing >= shortfallShare * shortfall) {
            return crossings[i].row;
        }
    }
    return firstShortRow;
}

void StreamGapDetector::judge(double best) {
    settlingWindow = false;
    judgedUntil = std::max(judgedUntil, closedRow);
    // A window that closed after the data returned holds the whole outage.
    const bool outageJudged = outagePending && closedAt >= returnedAt;
    const double shortfall = level - best;
    // The level may have been reached after the window closed (a device a
    // little faster than its nominal rate raises it on every pass): the
    // allowance never shrinks below the scheduling slack then.
    const double sinceLevel = closedAt > levelAt ? seconds(closedAt - levelAt) : 0.0;
    const double allowed = rate * tolerance * sinceLevel + slackRows();
    if (shortfall > allowed) {
        level = best;
        levelAt = closedAt;
        Report_t report;
        report.missing = std::llround(shortfall);
        report.row = outagePending ? returnRow : shortSeen ? shortfallStart(shortfall) : onTimeRow;
        report.end = !outagePending && shortSeen ? std::max(grownRow, report.row) : report.row;
        report.outage = outagePending;
        outagePending = false;
        keepOnlyLaterShortfall(shortfall);
        if (heldCount == heldReports.size()) {
            Report_t &last = heldReports[heldCount - 1];
            last.missing += report.missing;
            last.end = std::max(last.end, report.end);
            last.outage = last.outage || report.outage;
        } else {
            heldReports[heldCount++] = report;
        }
        return;
    }
    if (outageJudged) {
        outagePending = false; // the outage lost nothing
    }
    if (closedAt - levelAt >= horizon) {
        level = best;
        levelAt = closedAt;
    }
}

int64_t StreamGapDetector::releaseReport(uint64_t deliveredFrom, bool any) {
    if (heldCount == 0 || (!any && heldReports[0].row > deliveredFrom)) {
        return 0;
    }
    const Report_t report = heldReports[0];
    std::copy(heldReports.begin() + 1, heldReports.begin() + static_cast<std::ptrdiff_t>(heldCount),
              heldReports.begin());
    heldCount--;
    reportedRow = report.row;
    reportedEnd = report.end;
    reportedOutage = report.outage;
    return report.missing;
}

void StreamGapDetector::keepOnlyLaterShortfall(double reported) {
    if (!shortSeen) {
        return;
    }
    // The crossings noted while the told rows went missing are told; those
    // past them (a later loss under way) stay, counted from the new level.
    // With none left, the next count short of the new level places it.
    const double slack = slackRows();
    size_t kept = 0;
    for (size_t i = 0; i < crossingCount; ++i) {
        const double missing = crossings[i].missing - reported;
        if (missing > slack) {
            crossings[kept++] = {missing, crossings[i].row};
        }
    }
    crossingCount = kept;
    if (kept == 0) {
        shortSeen = false;
        return;
    }
    firstShortRow = crossings[0].row;
}
