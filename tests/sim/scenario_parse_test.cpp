// SPDX-License-Identifier: MIT
// The scenario format's parser: a table of texts, each taken with what it
// sets or refused with its "file:line: what is wrong".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scenario.h"

namespace {

// Feeds small scenario texts to scenario_parse and checks the outcome of each. With an error
// given, the return value must be -1 and the whole message must match, file name and line number
// included; with nullptr the parse must succeed and give the expected start time in microseconds.
// A separate test covers texts the table does not hold, an overlong line and an embedded NUL.
struct parse_case {
    const char *text;
    const char *error; // nullptr: taken
    int64_t start_wall_us;
};

// Expected when the text has no start line.
constexpr int64_t DEFAULT_START = 1780272000LL * 1000000;
// Twelve seconds before 2147483647, the last second a signed 32-bit time can hold.
constexpr int64_t Y2038 = 2147483635LL * 1000000;

// Second 60 is taken and counts as the next second, so the 9999 case lands on the first second of
// the following year. The February cases follow the Gregorian rule: 2100 divides by 100 but not by
// 400 and has 28 days, while 2000 divides by 400 and has 29. Comment and blank lines count towards
// line numbers, and a complaint about the whole file carries none.
const parse_case cases[] = {
    {"1s power down\n", nullptr, DEFAULT_START},
    {"start 2038-01-19T03:13:55Z\n", nullptr, Y2038},
    {"start \"2038-01-19T03:13:55Z\"  # quoted\n", nullptr, Y2038},
    {"start 9999-12-31T23:59:60Z\n", nullptr, 253402300800LL * 1000000},
    // A sign, a space or a short field read by sscanf's %u as a year of 2^32 - 38 once,
    // which overflowed while it was turned into microseconds.
    {"#\nstart -038-01-19T03:13:55Z\n", "t.scn:2: say 'start 2038-01-19T03:13:55Z'", 0},
    {"start +2038-01-19T03:13:55Z\n", "t.scn:1: say 'start 2038-01-19T03:13:55Z'", 0},
    {"start \" 2038-01-19T03:13:55Z\"\n", "t.scn:1: say 'start 2038-01-19T03:13:55Z'", 0},
    {"start 2038-1-19T03:13:55Z\n", "t.scn:1: say 'start 2038-01-19T03:13:55Z'", 0},
    {"start 2038-01-19T03:13:55\n", "t.scn:1: say 'start 2038-01-19T03:13:55Z'", 0},
    {"start 1969-12-31T23:59:59Z\n", "t.scn:1: say 'start 2038-01-19T03:13:55Z'", 0},
    {"start 2038-13-19T03:13:55Z\n", "t.scn:1: say 'start 2038-01-19T03:13:55Z'", 0},
    // A day its month does not have, named with the reason.
    {"start 2026-02-31T00:00:00Z\n", "t.scn:1: there is no 31 February 2026: it has 28 days that year", 0},
    {"start 2026-02-29T00:00:00Z\n", "t.scn:1: there is no 29 February 2026: it has 28 days that year", 0},
    {"start 2100-02-29T00:00:00Z\n", "t.scn:1: there is no 29 February 2100: it has 28 days that year", 0},
    {"start 2028-02-30T00:00:00Z\n", "t.scn:1: there is no 30 February 2028: it has 29 days that year", 0},
    {"start 2026-04-31T00:00:00Z\n", "t.scn:1: there is no 31 April 2026: it has 30 days that year", 0},
    {"start 2028-02-29T00:00:00Z\n", nullptr, 1835395200LL * 1000000},
    {"start 2000-02-29T00:00:00Z\n", nullptr, 951782400LL * 1000000},
    {"1.0000001s power down\n", "t.scn:1: '1.0000001s' is not a time (say 1.5s, 250ms, 2m or 1h)", 0},
    {"2s power down\n1s power up\n", "t.scn:2: 1s comes before the line above it; keep events in time order", 0},
    {"1s power reports 2147483648\n", "t.scn:1: '2147483648' is not a 32-bit value", 0},
    {"1s clock 1h\n", "t.scn:1: say 'clock +1h' or 'clock -0.7s'", 0},
    {"expect 1s \"/etc/x\n", "t.scn:1: unterminated quote", 0},
    {"1s power down\n2s end\n3s power up\n", "t.scn:3: an event after the end", 0},
    {"# only a comment\n\n", "t.scn: nothing to play: no event, setting or expectation in the file", 0},
};

class Parse : public testing::TestWithParam<parse_case> {};

TEST_P(Parse, TakesOrSaysWhere)
{
    // Static, so one scenario is reused from case to case and keeps its contents until the next
    // parse writes to it.
    static scenario scn;
    const parse_case &c = GetParam();
    char err[256] = "";
    int rc = scenario_parse(c.text, strlen(c.text), "t.scn", &scn, err, sizeof err);
    if (c.error) {
        EXPECT_EQ(rc, -1);
        EXPECT_STREQ(err, c.error);
    } else {
        // Stops here on a refusal, so the start time of a failed parse is not compared.
        ASSERT_EQ(rc, 0) << err;
        EXPECT_EQ(scn.start_wall_us, c.start_wall_us);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenario, Parse, testing::ValuesIn(cases));

TEST(Parse, RefusesALineTooLongAndANulByte)
{
    static scenario scn;
    char err[256];
    // 15 characters and 1100 more make 1115, over the limit of 1023; the line is refused although
    // the excess is only a comment.
    std::string longline = "1s power down #" + std::string(1100, 'x') + "\n";
    EXPECT_EQ(scenario_parse(longline.data(), longline.size(), "t.scn", &scn, err, sizeof err), -1);
    EXPECT_STREQ(err, "t.scn:1: line longer than 1023 characters");
    const char nul[] = "1s power down\n2s po\0wer up\n";
    // The length comes from sizeof, less the closing terminator, because strlen would stop at the
    // NUL inside the second line.
    EXPECT_EQ(scenario_parse(nul, sizeof nul - 1, "t.scn", &scn, err, sizeof err), -1);
    EXPECT_STREQ(err, "t.scn:2: a NUL byte in the line");
}

} // namespace
