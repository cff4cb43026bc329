/*
 * Tests script parsing, lookups over time, the layering of overrides, the fault trigger and the
 * demo text. Most tests parse a short script, wrap it in a Timeline and ask for values at chosen
 * times, often just before and exactly at a rule's start. The larger tables of cases run under
 * SCOPED_TRACE, so a failure names the script it came from.
 */
#include "session.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace hostsim;

namespace {

// A slot that Timeline leaves out would keep -1 and fail in the wave test, which expects 0 on the
// other channels.
std::array<double, kChannelCount> amplitudes(const Timeline& tl, int64_t t) {
    std::array<double, kChannelCount> out;
    out.fill(-1);  // every slot must be written
    tl.amplitudes(t, out.data());
    return out;
}

// Both codes are checked in every case, so a rule that reached the wrong item would show. An item
// without a rule in effect reads 0.
struct StatusCase {
    const char* script;
    int64_t t;
    int32_t system;
    int32_t feedback;
};

// For "every 10 system 1 2 3", t = 25 is step 2 and gives 3, while t = 30 is step 3, which wraps
// round to 1. The last script combines a byte order mark, CRLF endings, tabs, repeated spaces and
// a comment after a rule.
const StatusCase kStatusCases[] = {
    {"", 0, 0, 0},
    {"system 5", 0, 5, 0},
    {"at 100 system 1", 99, 0, 0},
    {"at 100 system 1", 100, 1, 0},
    {"at 0 system 5\nat 2000 system 1", 1999, 5, 0},
    {"at 0 system 5\nat 2000 system 1", 2000, 1, 0},
    {"at 2000 system 1\nat 0 system 5", 1000, 5, 0},        // lines in any order
    {"at 10 system 1\nat 10 system 2", 10, 2, 0},           // same time: later line wins
    {"at 2000 every 3000 feedback 1 2", 1999, 0, 0},
    {"at 2000 every 3000 feedback 1 2", 2000, 0, 1},
    {"at 2000 every 3000 feedback 1 2", 4999, 0, 1},
    {"at 2000 every 3000 feedback 1 2", 5000, 0, 2},
    {"at 2000 every 3000 feedback 1 2", 8000, 0, 1},
    {"every 10 system 1 2 3", 25, 3, 0},
    {"every 10 system 1 2 3", 30, 1, 0},
    {"every 100 feedback 1 2\nat 1000 feedback 0", 1150, 0, 0},  // a later rule ends a cycle
    {"system -7", 0, -7, 0},                                     // odd codes pass through
    {"system 3\nclear\nfeedback 2", 0, 0, 2},
    {"\xEF\xBB\xBF# comment\r\n\tat 5  system\t3 # why\r\nfeedback 2\r\n", 5, 3, 2},
};

TEST(Session, StatusTimeline) {
    for (const auto& c : kStatusCases) {
        SCOPED_TRACE(testing::Message() << "script: " << c.script << " t=" << c.t);
        const Timeline tl(Session::parse(c.script));
        // Without this check a rejected script could pass wherever the expected value is the
        // default 0.
        EXPECT_TRUE(tl.base().bad_lines().empty());
        EXPECT_EQ(tl.system(c.t), c.system);
        EXPECT_EQ(tl.feedback(c.t), c.feedback);
    }
}

TEST(Session, Version) {
    const Timeline tl(Session::parse("at 500 version 3 6 3"));
    EXPECT_EQ(tl.version(499), (Version{{3, 6, 4}}));  // default is a supported host
    EXPECT_EQ(tl.version(500), (Version{{3, 6, 3}}));
}

// Each entry must be wrong by itself and carry no trailing blanks, since the test compares the
// recorded text with it. "system 99999999999" does not fit 32 bits, "channel 3 1e999" does not fit
// a double, and "channel 3 sine 1 2" lacks its period. "at 10 at 20 system 1" fails because the
// second "at" is taken for a key.
const char* const kBadLines[] = {
    "bogus",
    "system",
    "system x",
    "system 1.5",
    "system 1x",
    "system 99999999999",
    "system 1 2",  // several values need `every`
    "at system 1",
    "at -5 system 1",
    "at 10",
    "at 10 at 20 system 1",
    "every 0 system 1 2",
    "every 100 version 3 6 4",
    "every 100 channel 3 1",
    "version 3 6",
    "version 3 6 4 1",
    "version 3 six 4",
    "channel 257 1",
    "channel -1 1",
    "channel 3",
    "channel 3 sine nan 1 1000",
    "channel 3 1e999",
    "channel 3 sine 1 2",
    "channel 3 sine 1 2 0",
    "channel 3 triangle 1 2 3",
    "clear now",
    "fault 3",
    "fault after",
    "fault after -1",
    "fault after 2 calls",
    "fault before 2",
    "every 100 fault",
    "fault fastfail fastfail",
    "fault after 2 fastfail",
    "fault failfast",
    "hang 1",
    "hang off now",
    "every 100 hang",
};

TEST(Session, MalformedLinesAreSkippedAndReported) {
    for (const char* bad : kBadLines) {
        SCOPED_TRACE(bad);
        const Timeline tl(Session::parse(std::string("system 4\n") + bad + "  \r\nfeedback 2\n"));
        ASSERT_EQ(tl.base().bad_lines().size(), 1u);
        EXPECT_EQ(tl.base().bad_lines()[0].line, 2);
        EXPECT_EQ(tl.base().bad_lines()[0].text, bad);
        EXPECT_EQ(tl.system(0), 4);
        EXPECT_EQ(tl.feedback(0), 2);
        // A version or channel line that fails halfway, such as "version 3 six 4", must not leave
        // a partial rule.
        EXPECT_EQ(tl.version(0), Version{});
        EXPECT_TRUE(tl.base().channels_used().empty());
    }
}

// Passes if parsing and evaluation run through; the values are not checked. The words mix keys,
// numbers at the edge of a range and odd bytes, and a line may have none at all.
TEST(Session, GarbageNeverBreaksParsing) {
    const std::string words[] = {"at", "every", "system", "feedback", "version", "channel",
                                 "fault", "after", "sine", "square", "clear", "#", "0", "-1", "3", "256", "257",
                                 "1e308", "0.5", "inf", "9223372036854775807", "\t", "\r", "\xff"};
    // A fixed seed, used without a distribution class, gives the same text on every run and
    // platform, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::string text;
    for (int line = 0; line < 3000; ++line) {
        const int n = static_cast<int>(rng() % 8);
        for (int k = 0; k < n; ++k) text += words[rng() % std::size(words)] + " ";
        text += '\n';
    }
    // The same text serves as base and overrides. With origin 1000, the times 0 and 999 also try
    // the overrides at negative times.
    Timeline tl(Session::parse(text));
    tl.set_overrides(Session::parse(text), 1000);
    for (int64_t t : {0, 999, 1000, 123456789}) {
        tl.system(t);
        tl.feedback(t);
        tl.version(t);
        amplitudes(tl, t);
    }
}

// The value expected on one channel at time t; the test requires 0 on all the others.
struct WaveCase {
    const char* script;
    int channel;
    int64_t t;
    double value;
};

// The sine starts at 2000 with a period of 4000: t = 3000 is a quarter in and gives 10 + 5, t =
// 5000 is three quarters in and gives 10 - 5. The last case has a constant take over from a
// running wave.
const WaveCase kWaveCases[] = {
    {"channel 3 7.5", 3, 0, 7.5},
    {"channel 3 7.5", 3, 99999, 7.5},
    {"channel 0 1", 0, 0, 1},
    {"channel 256 -4", 256, 0, -4},
    {"at 2000 channel 3 sine 10 5 4000", 3, 1999, 0},  // not started yet
    {"at 2000 channel 3 sine 10 5 4000", 3, 2000, 10},
    {"at 2000 channel 3 sine 10 5 4000", 3, 3000, 15},
    {"at 2000 channel 3 sine 10 5 4000", 3, 4000, 10},
    {"at 2000 channel 3 sine 10 5 4000", 3, 5000, 5},
    {"at 2000 channel 3 sine 10 5 4000", 3, 10000, 10},
    {"channel 7 square 1 2 100", 7, 0, 3},
    {"channel 7 square 1 2 100", 7, 49, 3},
    {"channel 7 square 1 2 100", 7, 50, -1},
    {"channel 7 square 1 2 100", 7, 100, 3},
    {"channel 7 sine 0 1 100\nat 300 channel 7 2", 7, 350, 2},
};

TEST(Session, Waveforms) {
    for (const auto& c : kWaveCases) {
        SCOPED_TRACE(testing::Message() << "script: " << c.script << " t=" << c.t);
        const Timeline tl(Session::parse(c.script));
        ASSERT_TRUE(tl.base().bad_lines().empty());
        const auto a = amplitudes(tl, c.t);
        // The tolerance is needed because sin at a multiple of pi is not exactly 0 in floating
        // point.
        for (int ch = 0; ch < kChannelCount; ++ch)
            EXPECT_NEAR(a[ch], ch == c.channel ? c.value : 0.0, 1e-9) << "channel " << ch;
    }
}

TEST(Session, ASlowHostDelaysEveryCall) {
    Timeline tl(Session::parse("at 100 delay 50\nat 300 delay 0"));
    EXPECT_EQ(tl.delay(99), 0);
    EXPECT_EQ(tl.delay(100), 50);
    EXPECT_EQ(tl.delay(300), 0);
    // The override is in effect at 1000, and its -5 must come out as 0.
    tl.set_overrides(Session::parse("delay -5"), 1000);
    EXPECT_EQ(tl.delay(1000), 0);
}

// `hang` holds every call made while it is in effect; a later rule, or a
// control file without it, lets them answer.
TEST(Session, AHangLastsUntilALaterRuleOrControlFileLiftsIt) {
    Timeline tl(Session::parse("at 100 hang\nat 300 hang off\nat 500 hang"));
    ASSERT_TRUE(tl.base().bad_lines().empty());
    EXPECT_FALSE(tl.hanging(99));
    EXPECT_TRUE(tl.hanging(100));
    EXPECT_FALSE(tl.hanging(300));
    EXPECT_TRUE(tl.hanging(600));
    // "hang off" is itself a rule, so it hides the base hang that began at 500. Overrides without
    // any hang line, as at 3000 below, do not.
    tl.set_overrides(Session::parse("hang off"), 1000);
    EXPECT_FALSE(tl.hanging(1000));
    tl.set_overrides(Session::parse("system 1\nhang"), 2000);
    EXPECT_TRUE(tl.hanging(2000));
    tl.set_overrides(Session::parse("system 1"), 3000);
    EXPECT_TRUE(tl.hanging(3000)) << "the session's own hang shows through";
    Timeline steered(Session::parse("system 1"));
    steered.set_overrides(Session::parse("hang"), 1000);
    EXPECT_FALSE(steered.hanging(999));
    EXPECT_TRUE(steered.hanging(1000));
    // A control file that ends up with no rules hands everything back to the base, which has no
    // hang here.
    steered.set_overrides(Session::parse("clear"), 2000);
    EXPECT_FALSE(steered.hanging(2000));
}

// `fault` picks one call to fault, once: the next from its start, or the
// one after as many calls as `after` says.
TEST(Session, AFaultRulePicksOneCall) {
    // Calls are listed in time order. In "at 100 fault after 2" the call at 50 finds no rule,
    // those at 100 and 110 pass, the one at 120 faults, and later ones pass because the rule has
    // fired.
    struct Case {
        const char* script;
        // It is only applied when a call at exactly 1000 comes up, so a case with a control script
        // must list that time.
        const char* control;  // read at 1000; empty for none
        std::vector<int64_t> calls;
        std::vector<int64_t> faulting;
    } const cases[] = {
        {"fault", "", {0, 5, 10}, {0}},
        {"at 100 fault", "", {0, 50, 99, 100, 150}, {100}},
        {"at 100 fault after 2", "", {50, 100, 110, 120, 130, 140}, {120}},
        {"fault after 0", "", {7, 8}, {7}},
        {"at 100 fault\nat 200 fault after 1", "", {150, 160, 200, 210, 220}, {150, 210}},
        {"system 1", "fault after 3", {0, 999, 1000, 1001, 1002, 1003, 1004}, {1003}},
        {"fault", "at 500 fault", {0, 1000, 1499, 1500, 1501}, {0, 1500}},
        {"fault fastfail", "", {0, 5}, {0}},
        {"at 100 fault fastfail after 1", "", {100, 110, 120}, {110}},
        {"system 1", "", {0, 1000}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "script: " << c.script << ", control: " << c.control);
        Timeline tl(Session::parse(c.script));
        ASSERT_TRUE(tl.base().bad_lines().empty());
        // The trigger remembers its rule and count, so each case needs its own.
        FaultTrigger trigger;
        std::vector<int64_t> faulting;
        for (int64_t t : c.calls) {
            // Set before the fault lookup, so the call at 1000 already sees the new rules. With
            // "fault" and then "at 500 fault", the base rule, already spent, stays in effect until
            // 1500, where the override is a different rule and fires anew.
            if (t == 1000 && *c.control) tl.set_overrides(Session::parse(c.control), 1000);
            if (trigger.on_call(tl.fault(t))) faulting.push_back(t);
        }
        EXPECT_EQ(faulting, c.faulting);
    }
    EXPECT_FALSE(Session::parse("fault").empty());
}

// A rule's kind of fault: an access violation unless it says fastfail, in
// the script and in the control file alike.
TEST(Session, AFaultRuleSaysHowTheCallFaults) {
    Timeline tl(Session::parse("fault\nat 100 fault fastfail after 2"));
    EXPECT_EQ(tl.fault(0)->kind, FaultKind::AccessViolation);
    EXPECT_EQ(tl.fault(100), (FaultRule{100, 2, FaultKind::FailFast}));
    tl.set_overrides(Session::parse("at 50 fault fastfail"), 1000);
    // The start is 50 plus the origin 1000; the count and the kind come through unchanged.
    EXPECT_EQ(tl.fault(1050), (FaultRule{1050, 0, FaultKind::FailFast}));
}

// Only constants may be non-finite; the same "nan" as the mean of a sine is among the bad lines
// above.
TEST(Session, ConstantChannelsCanHandOverNanAndInfinity) {
    const Timeline tl(Session::parse("channel 3 nan\nchannel 4 inf\nchannel 5 -inf\nchannel 6 1e308"));
    ASSERT_TRUE(tl.base().bad_lines().empty());
    const auto a = amplitudes(tl, 0);
    // NaN compares unequal even to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(a[3]));
    EXPECT_EQ(a[4], std::numeric_limits<double>::infinity());
    EXPECT_EQ(a[5], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(a[6], 1e308);
}

TEST(Timeline, OverridesReplaceOnlyWhatTheyName) {
    Timeline tl(Session::parse("version 3 6 4\nsystem 1\nevery 3000 feedback 1 2\n"
                               "channel 3 5\nchannel 4 6"));
    tl.set_overrides(Session::parse("system 3\nversion 3 6 3\nchannel 3 9"), 10000);
    EXPECT_EQ(tl.system(10000), 3);
    EXPECT_EQ(tl.version(10000), (Version{{3, 6, 3}}));
    // 10000 / 3000 is step 3, the second value. The cycle keeps counting from the base session's
    // start, not from the override's origin.
    EXPECT_EQ(tl.feedback(10000), 2);  // still the base cycle
    EXPECT_EQ(tl.feedback(12000), 1);
    const auto a = amplitudes(tl, 10000);
    EXPECT_EQ(a[3], 9);
    EXPECT_EQ(a[4], 6);
}

TEST(Timeline, OverrideTimesCountFromTheirOrigin) {
    Timeline tl(Session::parse("system 1"));
    tl.set_overrides(Session::parse("system 2\nat 500 system 3\nat 1000 every 100 feedback 1 2"),
                     10000);
    EXPECT_EQ(tl.system(10499), 2);
    EXPECT_EQ(tl.system(10500), 3);
    EXPECT_EQ(tl.feedback(10999), 0);
    EXPECT_EQ(tl.feedback(11000), 1);
    // On the override clock this is 1100, which is 100 past the rule's start and so step 1.
    EXPECT_EQ(tl.feedback(11100), 2);

    // The second set replaces the first completely, so "system 2" and "system 3" no longer apply.
    tl.set_overrides(Session::parse("at 500 system 4"), 20000);
    EXPECT_EQ(tl.system(20499), 1);  // not started yet: the base session shows through
    EXPECT_EQ(tl.system(20500), 4);

    const Session cleared = Session::parse("system 4\nclear");
    EXPECT_TRUE(cleared.empty());
    tl.set_overrides(cleared, 30000);
    EXPECT_EQ(tl.system(30500), 1);
}

TEST(Demo, ShippedFileMatchesBuiltIn) {
    // Opened in binary mode, so that changed line endings in the file are not translated away and
    // count as a difference.
    std::ifstream in(HOST_SIM_DEMO_FILE, std::ios::binary);
    ASSERT_TRUE(in) << HOST_SIM_DEMO_FILE;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), demo_session_text());
}

TEST(Demo, StartsUpThenAlternatesFeedback) {
    const Timeline tl(Session::parse(demo_session_text()));
    ASSERT_TRUE(tl.base().bad_lines().empty());
    const Version v = tl.version(0);
    // Joins the parts as digits, so 3 6 4 becomes 364, which must be above 363.
    EXPECT_GT(std::stol(std::to_string(v.part[0]) + std::to_string(v.part[1]) +
                        std::to_string(v.part[2])),
              363);
    EXPECT_EQ(tl.system(0), 5);
    EXPECT_EQ(tl.system(1999), 5);
    EXPECT_EQ(tl.system(2000), 1);
    // A rule has no end: it stays in effect until a later one for the same item starts.
    EXPECT_EQ(tl.system(600000), 1);
    EXPECT_EQ(tl.feedback(2000), 1);
    EXPECT_EQ(tl.feedback(5000), 2);
    EXPECT_EQ(tl.feedback(8000), 1);
    // A quarter and three quarters into the sine the values are 15 and 5, which shows that the
    // channel moves.
    EXPECT_NE(amplitudes(tl, 3000)[3], amplitudes(tl, 5000)[3]);
}

}  // namespace
