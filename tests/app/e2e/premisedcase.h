#ifndef VX4_TESTS_APP_E2E_PREMISEDCASE_H
#define VX4_TESTS_APP_E2E_PREMISEDCASE_H

// A window case whose verdict needs premises (where the clicks landed, what
// the device and the machine did meanwhile): each attempt clicks, reads what
// it needs, judges its premises from the device's rows and, only where they
// held, gives its verdict. A missed premise is named.
//
// By default a case whose premises are missed in each of its attempts is
// skipped, naming them: a busy machine may bring a click elsewhere. In the
// strict mode (VEXA4_TEST_STRICT=1, which CI's default run uses) a missed
// premise makes the case try again, three attempts in all, and the case
// fails, naming the premise, when it is missed every time: on a quiet
// machine a premise missed three times in a row is the program's doing, and
// a fault must never pass as a skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace vx4test {

// The environment switch of the strict mode.
constexpr const char *strictPremisesSwitch = "VEXA4_TEST_STRICT";
// Attempts of a case in the strict mode, in all.
constexpr int strictPremiseAttempts = 3;
// The beginning of the message of a case skipped for its premises
// (scripts/test.sh lists them apart).
constexpr const char *premiseMissedText = "premise missed";

inline bool strictPremises() {
    const char *value = std::getenv(strictPremisesSwitch);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The premises an attempt missed, each named with the rows that missed it.
struct MissedPremises_t {
    std::vector<std::string> missed;
    bool held() const { return missed.empty(); }
    void add(std::string premise) { missed.push_back(std::move(premise)); }
    std::string why() const {
        std::string all;
        for (const std::string &m : missed) {
            all += (all.empty() ? "" : "; ") + m;
        }
        return all;
    }
};

// Runs the case `name`: attempt(k) makes its attempt k (0 first) and
// returns the premises it missed, having given its verdict only where none
// was. Attempts: `lenientAttempts` by default, strictPremiseAttempts in the
// strict mode. A fatal failure ends the case at once.
template <typename Attempt> void runPremisedCase(const std::string &name, int lenientAttempts, Attempt attempt) {
    const bool strict = strictPremises();
    const int attempts = strict ? strictPremiseAttempts : std::max(1, lenientAttempts);
    MissedPremises_t last;
    for (int k = 0; k < attempts; ++k) {
        last = attempt(k);
        if (::testing::Test::HasFatalFailure() || last.held()) {
            return;
        }
        std::cout << name << ": attempt " << k + 1 << " of " << attempts << " missed its premises: " << last.why()
                  << std::endl;
    }
    if (strict) {
        ADD_FAILURE() << name << ": " << premiseMissedText << " in each of " << attempts << " attempts ("
                      << strictPremisesSwitch << "=1); the last: " << last.why();
        return;
    }
    GTEST_SKIP() << premiseMissedText << " in each of " << attempts << " attempts: " << last.why();
}

} // namespace vx4test

#endif
