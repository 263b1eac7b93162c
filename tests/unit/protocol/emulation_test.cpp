/*
 * Tests Emulator, which holds a six-slot key report and an active-low mouse button byte and sends
 * one report after every emulateInput call. It also tests releaseAllPaced, sendMediaKey and the
 * two timeline classes: Pacer, which spaces reports with a minimum gap, and SteadyTimeline, whose
 * abort wakes a sleeper. The fake mouse logs each report's bytes with the timeline time it was
 * sent, which the timing tests compare.
 */
#include "device/protocol/emulation.h"
#include "device/runtime/button_events.h"
#include "fake_mouse.h"

#include <gtest/gtest.h>
#include <vector>

namespace torvex::device {
namespace {
using test_support::FakeMouse;
using test_support::hex;
using test_support::ManualTimeline;

struct Rig {
    ManualTimeline timeline;
    FakeMouse mouse{timeline};
    DeviceLink link{mouse};
    FeatureChannel channel{link};
    Emulator emulator{channel};
    Rig() { link.findDevice(); }
    // last() returns the most recent report in the fake mouse's log.
    std::vector<uint8_t> last() const { return mouse.sentBytes().back(); }
};

TEST(Emulation, KeySlotsFillReleaseAndDropTheSeventh) {
    Rig rig;
    rig.emulator.emulateInput(0x04, 1);
    rig.emulator.emulateInput(0x05, 1);
    rig.emulator.emulateInput(0x06, 1);
    // Releasing 0x05 from 04 05 06 closes the gap, leaving 04 06 with the free slots at the end.
    rig.emulator.emulateInput(0x05, 2);
    EXPECT_EQ(rig.last(), hex("07 15 04 06 00 00 00 00 00"));

    for (uint8_t k = 0x07; k <= 0x0A; ++k) {
        rig.emulator.emulateInput(k, 1); // now six keys: 04 06 07 08 09 0A
    }
    const auto six = rig.last();
    EXPECT_EQ(six, hex("07 15 04 06 07 08 09 0A 00"));
    rig.emulator.emulateInput(0x0B, 1); // the seventh finds no slot
    EXPECT_EQ(rig.last(), six);

    rig.emulator.emulateInput(0x1D, 2); // not held, yet the sixth slot is emptied
    EXPECT_EQ(rig.last(), hex("07 15 04 06 07 08 09 00 00"));

    rig.emulator.emulateInput(0x04, 7); // an unknown action changes nothing but still sends
    EXPECT_EQ(rig.last(), hex("07 15 04 06 07 08 09 00 00"));
    // Eleven reports for eleven calls: a call sends one report even when the state is unchanged.
    EXPECT_EQ(rig.mouse.sentBytes().size(), 11u);
}

TEST(Emulation, MouseButtonsAreActiveLowAndKeepByteTwo) {
    Rig rig;
    rig.emulator.emulateInput(0x2C, 1); // byte 2 now holds the key 0x2C
    // Codes 240, 241 and 242 are mouse buttons 0, 1 and 2. A press clears the button's bit,
    // starting from 0xFF, and a release sets it again.
    rig.emulator.emulateInput(240, 1);
    EXPECT_EQ(rig.last(), hex("07 16 2C FE 00 00 00 00 00"));
    rig.emulator.emulateInput(241, 1);
    EXPECT_EQ(rig.last()[3], 0xFC);
    rig.emulator.emulateInput(240, 2);
    EXPECT_EQ(rig.last()[3], 0xFD);
    rig.emulator.emulateInput(243, 1); // no such button: resend only
    EXPECT_EQ(rig.last()[3], 0xFD);
    rig.emulator.emulateInput(242, 1);
    // Pressing 242 clears bit 2 of 0xFD, giving 0xF9.
    EXPECT_EQ(rig.emulator.mouseButtonState(), 0xF9);
}

TEST(Emulation, ReleaseAllSendsButtonsThenKeysTenMillisecondsApart) {
    Rig rig;
    rig.emulator.emulateInput(240, 1);
    rig.emulator.emulateInput(0x04, 1);
    rig.mouse.clearSent();
    const auto start = rig.timeline.now();
    // The pacer starts at the timeline's current time, so the first wait is measured from start.
    Pacer pacer(rig.timeline);
    // The release-all waits 10 ms, sends the buttons report with every bit set, waits 10 ms more,
    // then sends an empty keys report.
    ASSERT_TRUE(releaseAllPaced(rig.emulator, pacer));
    const auto sent = rig.mouse.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes[1], 0x16);
    EXPECT_EQ(sent[0].bytes[3], 0xFF);
    EXPECT_EQ(sent[1].bytes, hex("07 15 00 00 00 00 00 00 00"));
    EXPECT_EQ(sent[0].time - start, std::chrono::milliseconds(10));
    EXPECT_EQ(sent[1].time - start, std::chrono::milliseconds(20));

    // Cut short: nothing more is sent.
    rig.mouse.clearSent();
    rig.timeline.abort();
    Pacer aborted(rig.timeline);
    // The abort is seen before the first send, so the call returns false with the log empty.
    EXPECT_FALSE(releaseAllPaced(rig.emulator, aborted));
    EXPECT_TRUE(rig.mouse.sentBytes().empty());
}

TEST(Emulation, MediaKeys) {
    Rig rig;
    const std::pair<int, const char*> cases[] = {
        {21, "07 17 02 23"}, {24, "07 17 00 E9"}, {29, "07 17 00 CD"}, {30, "07 17 01 92"}};
    for (const auto& [code, bytes] : cases) {
        rig.emulator.sendMediaKey(code);
        const auto last = rig.last();
        EXPECT_EQ(std::vector<uint8_t>(last.begin(), last.begin() + 4), hex(bytes)) << code;
    }
    const auto before = rig.mouse.sentBytes().size();
    rig.emulator.sendMediaKey(20);
    rig.emulator.sendMediaKey(31);
    EXPECT_EQ(rig.mouse.sentBytes().size(), before);
}

TEST(Timeline, PacerKeepsTheFloorAndAbsorbsLatenessOnlyAboveIt) {
    using ms = std::chrono::milliseconds;
    // Each step: the time lost before the wait (sending, a late wake-up, a stall), the pause,
    // and when the next report may go, from the start.
    struct Step {
        // late is lost time before the call, pause is the requested gap, and next is the expected
        // time since start after the wait.
        int late, pause, next;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"time spent sending is absorbed by longer pauses: no drift",
         {{3, 30, 30}, {2, 30, 60}, {1, 30, 90}, {0, 30, 120}}},
        {"a late report never shortens a 10 ms pause; the schedule moves",
         {{0, 10, 10}, {5, 10, 25}, {0, 10, 35}, {1, 10, 46}}},
        {"a 300 ms pause absorbs a 4 ms lateness", {{0, 10, 10}, {4, 300, 310}, {0, 10, 320}}},
        {"a 60 ms stall moves the schedule instead of a burst",
         {{0, 10, 10}, {60, 10, 80}, {0, 10, 90}, {0, 30, 120}}},
        {"only the part above the floor is shortened",
         {{0, 10, 10}, {60, 30, 80}, {25, 40, 120}, {0, 10, 130}}},
        {"after a suspension the schedule starts again from then", {{500, 10, 510}, {0, 10, 520}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualTimeline timeline;
        Pacer pacer(timeline);
        const auto start = timeline.now();
        for (const auto& step : c.steps) {
            // before marks the moment the wait is entered, after the lateness.
            const auto before = timeline.now() + ms(step.late);
            timeline.advance(ms(step.late));
            // wait aims at the previous deadline plus the pause, but never sooner than kFloor
            // after entry. For example, in the last step-list with a floor of 10 ms, entering at
            // 70 with a 30 ms pause misses the 40 deadline and waits until 80. Entering at 105
            // with 40 then reaches the 120 deadline, 15 ms away.
            ASSERT_TRUE(pacer.wait(ms(step.pause)));
            EXPECT_EQ(timeline.now() - start, ms(step.next));
            EXPECT_GE(timeline.now() - before, Pacer::kFloor);
        }
    }
}

TEST(Timeline, SteadyTimelineAbortWakesASleeper) {
    SteadyTimeline timeline;
    // The abort comes from another thread after 20 ms, while the main thread is in a 30 s sleep.
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        timeline.abort();
    });
    const auto start = std::chrono::steady_clock::now();
    // sleepUntil returns false when it is woken by abort rather than by reaching the deadline.
    EXPECT_FALSE(timeline.sleepUntil(start + std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    aborter.join();
    // resume clears the abort, so the next short sleep runs to its deadline and returns true.
    timeline.resume();
    EXPECT_TRUE(
        timeline.sleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
}

} // namespace
} // namespace torvex::device
