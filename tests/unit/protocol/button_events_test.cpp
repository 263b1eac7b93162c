/*
 * Tests the button event service, which turns raw input reports from a fake mouse into one pending
 * event and, when that event is performed, saves a DPI level, sends a media key report, calls the
 * launch hook or plays a macro through the emulator. Most tests build a Rig that drives the
 * service on the calling thread over a ManualTimeline. There, onSleep callbacks inject reports in
 * the middle of playback. The thread tests use a SteadyTimeline and start()/stop(), so a real
 * worker plays the macros. The service reads settings only through the settings hook, so setButton
 * takes effect from the next event on. The last two tests cover desktop::launchFirstAvailable.
 */
#include "common/ini_store.h"
#include "desktop/launcher.h"
#include "device/runtime/button_events.h"
#include "fake_mouse.h"
#include "support/temp_dir.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>

namespace torvex::device {
namespace {
using namespace std::chrono_literals;
using test_support::FakeMouse;
using test_support::hex;
using test_support::ManualTimeline;

// The physical number is the button index plus one, as the comment on press(6, 2) shows: press(6,
// 2) gives {0x07, 0xF6, 0x02}.
std::vector<uint8_t> press(int physical, int level = 0) {
    return {0x07, static_cast<uint8_t>(0xF0 + physical), static_cast<uint8_t>(level)};
}
// A third byte of 0x80 marks a release, so release(4) gives {0x07, 0xF4, 0x80}.
std::vector<uint8_t> release(int physical) {
    return {0x07, static_cast<uint8_t>(0xF0 + physical), 0x80};
}

// A macro of `events` (code, action, delay).
MacroRecord macro(std::initializer_list<std::tuple<uint8_t, uint8_t, uint16_t>> events,
                  uint8_t repeatMode = 0, uint16_t repeatCount = 1) {
    // Value-initialised, so eventCount starts at 0 and each loop pass appends at that index before
    // bumping it.
    MacroRecord r{};
    r.repeatMode = repeatMode;
    r.setRepeatCount(repeatCount);
    for (const auto& [code, action, delay] : events) {
        r.events[r.eventCount] = {code, action};
        r.setDelay(r.eventCount, delay);
        ++r.eventCount;
    }
    return r;
}

// Members are built in declaration order, so link, channel, macros and timeline exist before the
// service that takes references to them. hooks() runs during that initialisation, but its lambdas
// only touch settings and the vectors later, when events are performed.
struct Rig {
    torvex::test_support::TempDir dir;
    ManualTimeline timeline;
    FakeMouse mouse{timeline};
    DeviceLink link{mouse};
    FeatureChannel channel{link};
    MacroTables macros;
    std::mutex settingsMutex;
    ButtonSettings settings;
    std::vector<int> levels;
    std::vector<int> launched;
    std::vector<int> repetitions;
    ButtonEventService service{link, channel, macros, timeline, dir.path() / "config.ini", hooks()};

    // curConfig 2 selects the Config2 section the DPI test reads back. The tracking flags mark
    // buttons 5 and 6, whose functions are 16 and 15 here.
    Rig() {
        link.findDevice();
        settings.buttonFunction = {1, 2, 3, 5, 4, 16, 15};
        settings.curConfig = 2;
        service.setDpiTracking({false, false, false, false, false, true, true});
    }
    ButtonEventHooks hooks() {
        ButtonEventHooks h;
        // Returns a copy taken under the lock, so each event works on a snapshot while the test
        // may change settings between events.
        h.settings = [this] {
            std::lock_guard lock(settingsMutex);
            return settings;
        };
        // Each hook only appends what it was given, so a test can compare the whole call history
        // at once.
        h.dpiLevelChanged = [this](int level) { levels.push_back(level); };
        h.launch = [this](int code) { launched.push_back(code); };
        h.repetitionPlayed = [this](MacroTableKind, int, int j) { repetitions.push_back(j); };
        return h;
    }
    void setButton(int button, int function) {
        std::lock_guard lock(settingsMutex);
        settings.buttonFunction[static_cast<std::size_t>(button)] = function;
    }
    // Collects byte 1 of each sent report, the command byte after the 0x07 prefix. For example,
    // macro playback yields 0x15 and 0x16 entries.
    std::vector<uint8_t> commands() const {
        std::vector<uint8_t> out;
        for (const auto& r : mouse.sentBytes()) {
            out.push_back(r[1]);
        }
        return out;
    }
};

// These are the empty report, a lone 0x07, physical 0, a second byte outside the 0xF0 range, and a
// two-byte report with 0x00. None of them leaves an event pending.
TEST(ButtonEvents, ReportsThatAreNotButtonEventsDoNothing) {
    Rig rig;
    const std::vector<std::vector<uint8_t>> ignored{
        {}, {0x07}, {0x07, 0xF0, 0x00}, {0x07, 0x10, 0x01}, {0x07, 0x00}};
    for (const auto& report : ignored) {
        rig.service.handleInputReport(report);
        EXPECT_FALSE(rig.service.eventPending());
    }
    rig.service.handleInputReport(std::vector<uint8_t>{0x07, 0xF1}); // short press: level reads 0
    EXPECT_TRUE(rig.service.eventPending());
}

// press(6, 2) is button 5, which has function 16 and is marked as tracking. performPending returns
// true when there was an event to perform.
TEST(ButtonEvents, DpiButtonSavesTheLevelAndSendsNothing) {
    Rig rig;
    rig.service.handleInputReport(press(6, 2)); // button 5, function 16
    ASSERT_TRUE(rig.service.performPending());
    EXPECT_EQ(rig.levels, std::vector<int>{2});
    // The level lands in Config2 because curConfig is 2.
    EXPECT_EQ(ini::readString(rig.dir.path() / "config.ini", "Config2", "DPI_LEVEL", 5), "2");
    EXPECT_TRUE(rig.mouse.sentBytes().empty());
    EXPECT_FALSE(rig.service.eventPending());

    // Tracking follows the last download, not the current function: a DPI button given a media
    // key since then does both.
    rig.setButton(5, 29);
    rig.service.handleInputReport(press(6, 1));
    rig.service.performPending();
    EXPECT_EQ(rig.levels, (std::vector<int>{2, 1}));
    EXPECT_EQ(rig.mouse.sentBytes(),
              std::vector<std::vector<uint8_t>>{hex("07 17 00 CD 00 00 00 00 00")});
}

// Button 3 gets function 29. The press sends one 0x17 report, and the release adds nothing.
TEST(ButtonEvents, MediaKeyOnPressNothingOnReleaseAndProgramsAreLaunched) {
    Rig rig;
    rig.setButton(3, 29);
    rig.service.handleInputReport(press(5));
    rig.service.performPending();
    rig.service.handleInputReport(release(5));
    rig.service.performPending();
    EXPECT_EQ(rig.commands(), std::vector<uint8_t>{0x17});

    // Functions 39 and 40 are handed to the launch hook as they are, in press order.
    rig.setButton(0, 39);
    rig.setButton(1, 40);
    rig.service.handleInputReport(press(1));
    rig.service.performPending();
    rig.service.handleInputReport(press(2));
    rig.service.performPending();
    EXPECT_EQ(rig.launched, (std::vector<int>{39, 40}));
}

// Record 0 holds A down and A up with zero stored delays, repeatMode 1 and a count of 3. Button 2
// (press(3)) gets function 41, which plays it here.
TEST(ButtonEvents, MacroRepetitionsAndTiming) {
    Rig rig;
    rig.macros.macroTable.records[0] = macro({{0x04, 1, 0}, {0x04, 2, 0}}, 1, 3);
    rig.macros.macroTable.count = 1;
    rig.setButton(2, 41);
    const auto start = rig.timeline.now();
    rig.service.handleInputReport(press(3));
    rig.service.performPending();
    EXPECT_EQ(rig.repetitions, (std::vector<int>{0, 1, 2}));
    const auto sent = rig.mouse.sent();
    // 12 is three repetitions times four reports: two events plus the two-report release-all.
    ASSERT_EQ(sent.size(), 12u); // per repetition: down, up, buttons, keys
    const std::vector<uint8_t> commands = rig.commands();
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(std::vector<uint8_t>(commands.begin() + 4 * j, commands.begin() + 4 * j + 4),
                  (std::vector<uint8_t>{0x15, 0x15, 0x16, 0x15}));
        // A down (0 ms stored, 10 ms waited), A up, release-all 10 ms and 10 ms later; the next
        // repetition starts 10 ms after the keys were released, never in the same instant.
        const auto base = start + j * 50ms;
        const auto first = static_cast<std::size_t>(4 * j);
        EXPECT_EQ(sent[first].time, base);
        EXPECT_EQ(sent[first + 1].time, base + 10ms);
        EXPECT_EQ(sent[first + 2].time, base + 30ms);
        EXPECT_EQ(sent[first + 3].time, base + 40ms);
    }

    // repeatCount 0 plays nothing at all; repeatMode 0 plays once.
    const std::pair<MacroRecord, std::size_t> cases[] = {{macro({{0x04, 1, 30}}, 1, 0), 0u},
                                                         {macro({{0x04, 1, 30}}, 0, 9), 3u},
                                                         {macro({}, 0, 1), 2u}};
    for (const auto& [record, reports] : cases) {
        // Clearing the log makes each case count only its own reports.
        rig.mouse.clearSent();
        rig.macros.macroTable.records[0] = record;
        rig.service.handleInputReport(press(3));
        rig.service.performPending();
        EXPECT_EQ(rig.mouse.sentBytes().size(), reports);
    }
}

TEST(ButtonEvents, SecondPressStopsAfterTheRepetitionInProgress) {
    Rig rig;
    // Record 1 pauses 100 ms after each event and would repeat 50 times. Button 0 (press(1)) gets
    // function 42 to play it.
    rig.macros.macroTable.records[1] = macro({{0x05, 1, 100}, {0x05, 2, 100}}, 1, 50);
    rig.macros.macroTable.count = 2;
    rig.setButton(0, 42);
    int sleeps = 0;
    // Sleep 1 follows the down and sleep 2 follows the up. Sleep 3 is the first wait of the
    // release-all, so the injected press lands while repetition 0 is finishing.
    rig.timeline.onSleep = [&] {
        if (++sleeps == 3) {                           // during the first repetition's release-all
            rig.service.handleInputReport(release(4)); // ignored without hold mode
            rig.service.handleInputReport(press(4));   // any button's press stops it
        }
    };
    rig.service.handleInputReport(press(1));
    rig.service.performPending();
    EXPECT_EQ(rig.repetitions, std::vector<int>{0});
    // The stop flag is cleared once playback ends, and the stopping press is not kept as a new
    // event.
    EXPECT_FALSE(rig.service.stopRequested());
    EXPECT_FALSE(rig.service.eventPending()); // the second press started nothing
}

TEST(ButtonEvents, HoldModeRepeatsUntilReleaseAndFixedMacrosPlayOnce) {
    Rig rig;
    {
        std::lock_guard lock(rig.settingsMutex);
        // macroMode 1 turns on hold mode, in which a release ends repetition.
        rig.settings.macroMode = 1;
    }
    rig.macros.macroTable.records[0] = macro({{0x06, 1, 10}, {0x06, 2, 10}});
    rig.macros.macroTable.count = 1;
    rig.macros.constMacroTable.records[7] = macro({{0xE3, 1, 10}, {0x07, 1, 10}}, 1, 5);
    rig.macros.constMacroTable.count = 8;
    // press(4) is button 3 with function 38, and press(5) is button 4 with function 41.
    rig.setButton(4, 41);
    rig.setButton(3, 38);
    int sleeps = 0;
    rig.timeline.onSleep = [&] {
        // Inside the third repetition: four sleeps in the first, five in later ones (the floor
        // after the previous release-all comes first).
        if (++sleeps == 11) {
            rig.service.handleInputReport(release(4));
        }
    };
    rig.service.handleInputReport(press(4));
    rig.service.performPending();
    EXPECT_EQ(rig.repetitions, (std::vector<int>{0, 1, 2}));

    rig.timeline.onSleep = nullptr;
    rig.repetitions.clear();
    // No release follows this press, yet it stops after one repetition.
    rig.service.handleInputReport(press(5));
    rig.service.performPending();
    EXPECT_EQ(rig.repetitions, std::vector<int>{0});

    // A release while nothing plays leaves nothing behind for the next macro.
    rig.repetitions.clear();
    rig.service.handleInputReport(release(4));
    // A release that ends nothing must not leave the stop flag set, or the next macro would stop
    // after its first repetition.
    EXPECT_FALSE(rig.service.stopRequested());
}

TEST(ButtonEvents, ThreadsPlayAMacroAndStopPromptlyInTheMiddleOfOne) {
    torvex::test_support::TempDir dir;
    SteadyTimeline timeline;
    FakeMouse mouse{timeline};
    DeviceLink link{mouse};
    ASSERT_TRUE(link.findDevice());
    FeatureChannel channel{link};
    MacroTables macros;
    // The second event is followed by a 60 000 ms pause, so the worker sits in one long sleep when
    // stop() is called.
    macros.macroTable.records[0] = macro({{0x04, 1, 10}, {0x04, 2, 60000}});
    macros.macroTable.count = 1;
    ButtonEventHooks hooks;
    hooks.settings = [] {
        ButtonSettings s;
        s.buttonFunction = {41, 2, 3, 5, 4, 16, 15};
        return s;
    };
    ButtonEventService service{link, channel, macros, timeline, dir.path() / "config.ini", hooks};
    // start() launches the worker that reads input from the fake mouse. Button 0 has function 41,
    // so press(1) plays record 0.
    service.start();
    mouse.pushInput(press(1));
    ASSERT_TRUE(mouse.waitForSent(2)); // A down, A up; now a minute's pause
    const auto before = std::chrono::steady_clock::now();
    service.stop();
    // stop() must wake the worker from its pause; the 5 s bound is far below the 60 s delay.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // Only the two event reports were sent: an aborted playback sends no release-all afterwards.
    EXPECT_EQ(mouse.sentBytes().size(), 2u); // nothing after the stop
}

TEST(ButtonEvents, AnEditDuringPlaybackReachesTheEventsNotYetPlayed) {
    torvex::test_support::TempDir dir;
    SteadyTimeline timeline;
    FakeMouse mouse{timeline};
    DeviceLink link{mouse};
    ASSERT_TRUE(link.findDevice());
    FeatureChannel channel{link};
    MacroTables macros;
    // The 200 ms pause after the second event gives the test time to edit the record before the
    // third event is read.
    macros.macroTable.records[0] =
        macro({{0x04, 1, 10}, {0x04, 2, 200}, {0x05, 1, 10}, {0x05, 2, 10}});
    macros.macroTable.count = 1;
    ButtonEventHooks hooks;
    hooks.settings = [] {
        ButtonSettings s;
        s.buttonFunction = {41, 2, 3, 5, 4, 16, 15};
        return s;
    };
    ButtonEventService service{link, channel, macros, timeline, dir.path() / "config.ini", hooks};
    service.start();
    mouse.pushInput(press(1));
    ASSERT_TRUE(mouse.waitForSent(2)); // in the 200 ms pause after the second event
    {
        // The edit is made under macros.mutex, the lock the playback shares with editors.
        std::lock_guard lock(macros.mutex);
        macros.macroTable.records[0].events[2] = {0x06, 1}; // the UI thread edits the next event
        macros.macroTable.records[0].eventCount = 3;        // and drops the last one
    }
    ASSERT_TRUE(mouse.waitForSent(5));
    service.stop();
    const auto sent = mouse.sentBytes();
    // The count of 5 shows the dropped fourth event was never played.
    ASSERT_EQ(sent.size(), 5u); // three events, then the release-all pair
    // The edited third event goes out with key 0x06.
    EXPECT_EQ(sent[2], hex("07 15 06 00 00 00 00 00 00"));
    // Report 3 is the buttons half of the release-all (0x16), sent straight after the shortened
    // macro.
    EXPECT_EQ(sent[3][1], 0x16);
}

// A macro asked for from outside (the bus) is played by the running worker, never beside it.
TEST(ButtonEvents, ARequestedMacroIsPlayedByTheWorkerWhenItIsIdle) {
    torvex::test_support::TempDir dir;
    SteadyTimeline timeline;
    FakeMouse mouse{timeline};
    DeviceLink link{mouse};
    ASSERT_TRUE(link.findDevice());
    FeatureChannel channel{link};
    MacroTables macros;
    macros.macroTable.records[0] = macro({{0x04, 1, 10}, {0x04, 2, 10}});
    macros.macroTable.records[1] = macro({{0x05, 1, 10}, {0x05, 2, 300}});
    macros.macroTable.count = 2;
    ButtonEventHooks hooks;
    hooks.settings = [] {
        ButtonSettings s;
        s.buttonFunction = {1, 41, 3, 5, 4, 16, 15}; // button 1 plays macro 0
        return s;
    };
    ButtonEventService service{link, channel, macros, timeline, dir.path() / "config.ini", hooks};
    // requestMacro returns false without a running worker instead of queueing the request.
    EXPECT_FALSE(service.requestMacro(1)); // no worker yet: nothing would ever play it
    service.start();
    ASSERT_TRUE(service.requestMacro(1));
    // Record 1 is played first; after its two events it waits 300 ms, so the worker is busy.
    ASSERT_TRUE(mouse.waitForSent(2));     // B down, B up; now in its 300 ms pause
    // A request made while the worker is busy is refused, not queued.
    EXPECT_FALSE(service.requestMacro(0)); // busy: refused, not queued behind
    ASSERT_TRUE(mouse.waitForSent(4));     // the release-all pair
    // Idle again: the next request and a button press both play.
    const auto idle = [&] { return !service.eventPending(); };
    for (int i = 0; i < 500 && !idle(); ++i) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(service.requestMacro(0));
    ASSERT_TRUE(mouse.waitForSent(8));
    for (int i = 0; i < 500 && !idle(); ++i) {
        std::this_thread::sleep_for(2ms);
    }
    // press(2) is button 1, which has function 41 and plays record 0 again.
    mouse.pushInput(press(2)); // button 1
    ASSERT_TRUE(mouse.waitForSent(12));
    service.stop();
    const auto sent = mouse.sentBytes();
    ASSERT_EQ(sent.size(), 12u);
    // Reports 0, 4 and 8 are the first event of each of the three playbacks: B from record 1, then
    // A twice from record 0.
    EXPECT_EQ(sent[0], hex("07 15 05 00 00 00 00 00 00"));
    EXPECT_EQ(sent[4], hex("07 15 04 00 00 00 00 00 00"));
    EXPECT_EQ(sent[8], hex("07 15 04 00 00 00 00 00 00"));
}

TEST(Launcher, StartsTheFirstInstalledCandidateWithoutAShell) {
    // The return value is the name of the candidate that was started, or an empty string when none
    // could be. Names are tried in order, so "false" is never reached.
    const std::string_view candidates[] = {"torvex-no-such-program", "true", "false"};
    EXPECT_EQ(desktop::launchFirstAvailable(candidates), "true");
    const std::string_view none[] = {"torvex-no-such-program", "/nonexistent/prog"};
    EXPECT_EQ(desktop::launchFirstAvailable(none), "");
    const std::string_view shellText[] = {"true; touch /tmp/torvex-launcher-shell"};
    // The whole string is treated as one program name, so no shell runs it and the marker file is
    // never created.
    EXPECT_EQ(desktop::launchFirstAvailable(shellText), ""); // a name, never a command line
    EXPECT_FALSE(std::filesystem::exists("/tmp/torvex-launcher-shell"));
}

TEST(Launcher, TheStartedProgramDoesNotInheritOurBlockedSignals) {
    torvex::test_support::TempDir dir;
    // The probe script reads the SigBlk line of its own /proc status file using only built-ins,
    // then publishes it by writing a .tmp file and renaming it. The rename keeps the polling loop
    // below from reading a half-written file.
    const auto probe = dir.path() / "torvex-signal-probe";
    const auto out = dir.path() / "mask";
    // Built-ins only before the mask is read: a shell blocks every signal while it forks.
    std::ofstream(probe) << "#!/bin/sh\n"
                            "while read -r line; do case $line in SigBlk*) mask=$line;; esac; "
                            "done < /proc/$$/status\n"
                            "echo \"$mask\" > \"$TORVEX_PROBE_OUT.tmp\"\n"
                            "mv \"$TORVEX_PROBE_OUT.tmp\" \"$TORVEX_PROBE_OUT\"\n";
    std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
    // The temp directory is put first on PATH so the launcher finds the probe by name.
    const std::string path = dir.path().string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("TORVEX_PROBE_OUT", out.c_str(), 1);
    // SIGTERM is blocked on this thread only for the duration of the launch, and the old mask is
    // then restored.
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &old); // as torvexctl run does
    const std::string_view candidates[] = {"torvex-signal-probe"};
    const std::string started = desktop::launchFirstAvailable(candidates);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_EQ(started, "torvex-signal-probe");
    // The loop polls for the output file every 10 ms, up to 5 s in all.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.substr(0, 7), "SigBlk:");
    // Seven characters skip "SigBlk:", and the whitespace after them is skipped too. An all-zero
    // mask means the child started with no signal blocked.
    EXPECT_EQ(line.substr(line.find_first_not_of(" \t", 7)), "0000000000000000");
}

} // namespace
} // namespace torvex::device
