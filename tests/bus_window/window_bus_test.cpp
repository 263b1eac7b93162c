// What the window does for a call from the session bus, offscreen on the virtual mouse: the
// calls act like the window's own controls, the window's model takes every change stored through
// them, and the window's own saves keep what other programs stored meanwhile.
#include "app/main_window.h"
#include "app/window_bus.h"
#include "common/ini_store.h"
#include "desktop/pointer_settings.h"
#include "macro/macro_file.h"
#include "service/macros.h"
#include "settings/config_store.h"
#include "settings/function_codes.h"
#include "sim/virtual_mouse.h"
#include "support/files.h"
#include "test_skin.h"
#include "ui/skin/language.h"
#include "ui/skin/layout_entries.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace torvex::app {
namespace {
namespace fs = std::filesystem;
namespace me = ui::main_entry;
using bus::CallStatus;
using test_support::mainRect;

// Scheduler the window is given in place of a real timer: every scheduled callback is dropped and
// cancel does nothing, so no animation step ever runs during these tests.
class NullClock final : public ui::AnimatorScheduler {
public:
    void schedule(int, std::function<void()>) override {}
    void cancel() override {}
};

// Each test gets a fresh home in a temporary directory, filled from the test skin; start() then
// builds the window on the in-process virtual mouse and puts a WindowBus over it, so the tests
// call the bus methods directly without any session bus.
class WindowBusCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The home lives under the QTemporaryDir, so it goes away with the fixture.
        home = fs::path(tmp.path().toStdString()) / "home";
        test_support::makeHome(home, skin);
        // Pointer settings are kept in a file under the test's home rather than on the desktop.
        pointer = std::make_unique<desktop::FilePointerSettings>(home / "pointer.ini");
    }
    // The one test that unplugs the mouse passes true; with it, after the removal the window keeps
    // waiting for the mouse in the tray.
    void start(bool waitForMouse = false) {
        WindowEnvironment env;
        env.waitForMouse = waitForMouse;
        env.paths.appDir = home;
        env.paths.skinDir = home / "skins";
        env.backend = &mouse;
        env.pointer = pointer.get();
        // Messages the window would show are collected here instead; the factory-restore test
        // expects none.
        env.message = [this](const QString& text) { messages.push_back(text); };
        env.scheduler = std::make_unique<NullClock>();
        env.trayAvailable = [] { return true; };
        env.watchResume = false;
        window = std::make_unique<MainWindow>(std::move(env));
        ASSERT_TRUE(window->initialise());
        window->show();
        // The bus driver is built over the window only after initialise() and show(), and holds
        // the window; it is declared after the window, so it is destroyed first.
        driver = std::make_unique<WindowBus>(*window);
    }
    // Reads key `key` from section Config<profile> of the home's config.ini, so profile 6 reads
    // Config6.
    std::string stored(int profile, const char* key) const {
        return ini::readString(home / "config.ini", "Config" + std::to_string(profile), key, 16);
    }
    // Presses two pixels inside the entry's top-left corner, moving the pointer there first so the
    // window sees it over the entry before the click.
    void click(int entry) {
        const QPoint p = mainRect(entry).topLeft() + QPoint(2, 2);
        QTest::mouseMove(window.get(), p);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, p);
    }
    // Whether the mouse was last told function `code` for button slot `slot` (K<slot>).
    bool sent(int slot, int code) const {
        // K<slot> is first mapped to its physical button, then the mouse's button map there is
        // compared with the device code of `code`; for example, slot 3 maps to physical button 5.
        return mouse.state().buttonMap.at(physicalButton.at(static_cast<std::size_t>(slot))) ==
               functionInfo(code).deviceCode;
    }

    QTemporaryDir tmp;
    test_support::TestSkin skin;
    fs::path home;
    // Simulated mouse the window sends to; reports() counts what was sent and state() tells what
    // the mouse now holds.
    sim::VirtualMouse mouse;
    std::unique_ptr<desktop::FilePointerSettings> pointer;
    std::vector<QString> messages;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowBus> driver;
};

// Bus changes are written to the file and merged into the model, while a pending edit of the
// user's is neither lost nor saved along with them.
TEST_F(WindowBusCalls, AKeyChangedOverTheBusIsShownAndSurvivesTheWindowsSaveAndApply) {
    start();
    ASSERT_EQ(window->model().curConfig, 1);
    // An edit of the user's, not saved yet: the wheel switched on.
    click(me::kWheelOn);
    ASSERT_EQ(window->model().settings.wheelStatus, 1);

    // One call sets two kinds of key at once: a button function (K2) and a plain setting
    // (FIRE_TIME).
    const std::vector<service::Assignment> keys{{"K2", 4}, {"FIRE_TIME", 77}};
    const auto result = driver->changeKeys(1, keys);
    ASSERT_EQ(result.status, CallStatus::Ok) << result.message;
    EXPECT_EQ(stored(1, "K2"), "4");
    EXPECT_EQ(window->model().settings.buttonFunction[2], 4);
    EXPECT_EQ(window->model().settings.fireTime, 77);
    EXPECT_EQ(window->model().settings.wheelStatus, 1) << "the user's edit stays";
    EXPECT_EQ(stored(1, "WHEEL_STATUS"), "0") << "and is not saved by the change";

    // The window's Save writes its edit and keeps the change.
    click(me::kSave);
    EXPECT_EQ(stored(1, "K2"), "4");
    EXPECT_EQ(stored(1, "FIRE_TIME"), "77");
    EXPECT_EQ(stored(1, "WHEEL_STATUS"), "1");

    // Another profile's change stays in the file until its button is pressed.
    ASSERT_EQ(driver->changeKeys(3, std::vector<service::Assignment>{{"K2", 5}}).status,
              CallStatus::Ok);
    // Profile 3 is not the profile shown, so the model still has profile 1's K2 of 4.
    EXPECT_EQ(window->model().settings.buttonFunction[2], 4);
    // kProfiles.at(2) is the third profile button, which loads profile 3 from the file, K2 of 5
    // included.
    click(me::kProfiles.at(2));
    EXPECT_EQ(window->model().settings.buttonFunction[2], 5);

    // Apply sends what the bus changed.
    ASSERT_EQ(driver->changeKeys(3, std::vector<service::Assignment>{{"K1", 4}}).status,
              CallStatus::Ok);
    click(me::kApply);
    // Apply writes the shown profile and a copy of it into Config6, then sends it, so both K1 from
    // the bus and K2 from the earlier change reach the mouse.
    EXPECT_EQ(stored(3, "K1"), "4");
    EXPECT_EQ(stored(6, "K1"), "4");
    EXPECT_TRUE(sent(1, 4));
    EXPECT_TRUE(sent(2, 5));
}

// Each refused or invalid call must leave the file byte for byte as it was and the model equal to
// the copy taken at the start.
TEST_F(WindowBusCalls, ChangesTheCoreRefusesLeaveTheFileAndTheWindowAsTheyWere) {
    start();
    const std::string before = test_support::readFile(home / "config.ini");
    const MouseSettings shown = window->model().settings;
    struct Case {
        int profile;
        std::vector<service::Assignment> keys;
        CallStatus status;
        const char* says;
    };
    // The rejected inputs are: K0 set away from left click, all four DPI levels disabled, an
    // unknown function code for K3, an unknown key, and profiles 0 and 6, outside 1 to 5; each
    // reply's message must contain the case's text.
    const std::vector<Case> cases{
        {1, {{"K0", 2}}, CallStatus::Refused, "left click"},
        {1,
         {{"DPI_SET_EN0", 0}, {"DPI_SET_EN1", 0}, {"DPI_SET_EN2", 0}, {"DPI_SET_EN3", 0}},
         CallStatus::Refused,
         "DPI level"},
        {1, {{"K3", 999}}, CallStatus::Refused, "K3"},
        {1, {{"NOSUCH", 1}}, CallStatus::InvalidArgs, "NOSUCH"},
        {0, {{"K3", 4}}, CallStatus::InvalidArgs, "profile 0"},
        {6, {{"K3", 4}}, CallStatus::InvalidArgs, "profile 6"},
    };
    // Since no case changes anything, the cases share one window and the file check after the loop
    // covers all of them.
    for (const Case& c : cases) {
        const auto result = driver->changeKeys(c.profile, c.keys);
        EXPECT_EQ(result.status, c.status) << c.says;
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    }
    EXPECT_EQ(test_support::readFile(home / "config.ini"), before);
    EXPECT_EQ(window->model().settings, shown);
}

// Keys written to config.ini behind the window's back are merged into its Save and Apply instead
// of being overwritten by the model's older values.
TEST_F(WindowBusCalls, TheWindowsSaveAndApplyKeepKeysAnotherProgramStoredMeanwhile) {
    start();
    // Another program (or a hand) stores FIRE_TIME of the profile shown; the user edits the wheel
    // and saves, then edits the DPI speed and applies.
    ini::writeString(home / "config.ini", "Config1", "FIRE_TIME", "123");
    click(me::kWheelOn);
    click(me::kSave);
    EXPECT_EQ(stored(1, "FIRE_TIME"), "123");
    EXPECT_EQ(stored(1, "WHEEL_STATUS"), "1");
    // After the save the model holds the merged profile, so the outside value of 123 is shown as
    // well.
    EXPECT_EQ(window->model().settings.fireTime, 123) << "the window shows what it saved";

    ini::writeString(home / "config.ini", "Config1", "K2", "4");
    // Changes the model directly, so Apply finds DPI_SPEED edited in the window while K2 was
    // changed in the file.
    window->model().settings.pointerSpeed = 9;
    click(me::kApply);
    // Apply writes the merged profile both to the shown profile's section and to section 6.
    for (int section : {1, 6}) {
        EXPECT_EQ(stored(section, "K2"), "4") << section;
        EXPECT_EQ(stored(section, "DPI_SPEED"), "9") << section;
        EXPECT_EQ(stored(section, "FIRE_TIME"), "123") << section;
    }
    EXPECT_TRUE(sent(2, 4)) << "the mouse got the merged profile";

    // A key the user changed wins over the file's, even when both changed it.
    ini::writeString(home / "config.ini", "Config1", "WHEEL_SPEED", "7");
    // Both sides now differ from what was last saved (file 7, window 3); the window's value must
    // win.
    window->model().settings.wheelSpeed = 3;
    click(me::kSave);
    EXPECT_EQ(stored(1, "WHEEL_SPEED"), "3");
}

// applyProfile(2) behaves like pressing the profile button and then Apply: the profile is read
// from the file (FIRE_TIME 99 included), fourteen reports are sent, CurConfig is stored, and
// Config6 gets a copy.
TEST_F(WindowBusCalls, ApplyProfileIsTheProfileButtonThenApply) {
    start();
    const std::size_t before = mouse.reports().size();
    ini::writeString(home / "config.ini", "Config2", "FIRE_TIME", "99");
    const auto result = driver->applyProfile(2);
    ASSERT_EQ(result.status, CallStatus::Ok) << result.message;
    EXPECT_EQ(mouse.reports().size() - before, 14u);
    EXPECT_EQ(window->model().curConfig, 2);
    EXPECT_EQ(window->model().settings.fireTime, 99);
    EXPECT_EQ(driver->currentProfile(), 2);
    EXPECT_EQ(ini::readString(home / "config.ini", "Init", "CurConfig", 8), "2");
    EXPECT_EQ(stored(6, "FIRE_TIME"), "99");

    // Out-of-range profiles are refused before anything happens, so the shown profile stays 2.
    for (int bad : {0, 6, -1}) {
        EXPECT_EQ(driver->applyProfile(bad).status, CallStatus::InvalidArgs) << bad;
    }
    EXPECT_EQ(window->model().curConfig, 2);
}

TEST_F(WindowBusCalls, WithoutTheMouseCallsThatSendSaySoAndItsComingsAndGoingsAreTold) {
    start(true);
    QSignalSpy removed(window.get(), &MainWindow::mouseRemoved);
    QSignalSpy arrived(window.get(), &MainWindow::mouseArrived);
    QSignalSpy dpi(window.get(), &MainWindow::dpiButtonPressed);
    // Slot 5 of profile 1 is "DPI down" (physical button 6).
    ASSERT_TRUE(mouse.press(6, 2));
    ASSERT_TRUE(mouse.release(6));
    // wait() can time out when the signal came before it started, so a count of one is accepted as
    // well.
    ASSERT_TRUE(dpi.wait(5000) || dpi.count() == 1);
    EXPECT_EQ(dpi.front().front().toInt(), 2);
    EXPECT_EQ(driver->dpiLevel(), 2);

    mouse.unplug();
    // The window waits for the mouse in the tray (its removal arrives through the event loop).
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.count() == 1; }, 5000));
    EXPECT_FALSE(driver->mouseConnected());
    const std::size_t before = mouse.reports().size();
    // With no mouse, every call that would send returns NoMouse, the model is left alone and no
    // report is written; reload still succeeds but carries warnings.
    EXPECT_EQ(driver->applyProfile(3).status, CallStatus::NoMouse);
    EXPECT_EQ(window->model().curConfig, 1) << "nothing was applied";
    const auto reset = driver->restoreFactory();
    EXPECT_EQ(reset.status, CallStatus::NoMouse) << reset.message;
    const auto reload = driver->reload();
    EXPECT_EQ(reload.status, CallStatus::Ok);
    EXPECT_FALSE(reload.warnings.empty());
    EXPECT_EQ(driver->playMacro(0).status, CallStatus::NoMouse);
    EXPECT_EQ(mouse.reports().size(), before);

    mouse.plug();
    // Plugging back in raises mouseArrived once, and sending works again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver->mouseConnected(); }, 5000));
    EXPECT_EQ(arrived.count(), 1);
    EXPECT_EQ(driver->applyProfile(3).status, CallStatus::Ok);
}

// Reload must pick up hand edits: CurConfig 4, language 1 through VER_SEL, FIRE_TIME 55 in
// Config4, and an English macro file cut down to one macro.
TEST_F(WindowBusCalls, ReloadReadsTheHandEditedFilesAndSendsTheProfile) {
    start();
    const fs::path config = home / "config.ini";
    ini::writeString(config, "Init", "CurConfig", "4");
    ini::writeString(config, "Init", "VER_SEL", "1");
    ini::writeString(config, "Config4", "FIRE_TIME", "55");
    // The English user macros: only the first one is kept.
    MacroTable english(MacroTableKind::User);
    ASSERT_TRUE(loadMacroFile(home / "Macro_EN.dat", english).fileFound);
    ASSERT_GT(english.count, 1);
    // With count lowered to 1, the save writes just the first macro.
    english.count = 1;
    ASSERT_TRUE(saveMacroFile(home / "Macro_EN.dat", english));
    const std::size_t before = mouse.reports().size();

    const auto result = driver->reload();
    ASSERT_EQ(result.status, CallStatus::Ok) << result.message;
    // With the mouse present, the reload gives no warnings.
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(window->model().curConfig, 4);
    EXPECT_EQ(window->model().settings.fireTime, 55);
    EXPECT_EQ(driver->language(), 1);
    EXPECT_EQ(window->windowTitle(), ui::windowTitle(1));
    // Language 1 makes reload read Macro_EN.dat, so only the one macro kept there is listed.
    ASSERT_EQ(driver->macros().size(), 1u);
    EXPECT_EQ(mouse.reports().size() - before, 14u);
    EXPECT_EQ(stored(6, "FIRE_TIME"), "55");
}

TEST_F(WindowBusCalls, ImportExportResetAndMacroImportGoThroughTheWindow) {
    start();
    const fs::path exchange = home / "exchange.ini";
    ini::writeString(home / "config.ini", "Config3", "FIRE_TIME", "42");
    ASSERT_EQ(driver->exportProfile(3, exchange).status, CallStatus::Ok);
    // The exported profile goes into section Config7 of the exchange file, whatever profile it
    // came from.
    EXPECT_EQ(ini::readString(exchange, "Config7", "FIRE_TIME", 8), "42");

    // Imported into the profile shown: the model takes it.
    const auto imported = driver->importProfile(1, exchange);
    ASSERT_EQ(imported.status, CallStatus::Ok) << imported.message;
    EXPECT_EQ(stored(1, "FIRE_TIME"), "42");
    EXPECT_EQ(window->model().settings.fireTime, 42);
    // A missing file and a file without that section both give FileProblem and leave the model's
    // 42 in place.
    EXPECT_EQ(driver->importProfile(1, home / "missing.ini").status, CallStatus::FileProblem);
    ini::writeString(home / "empty.ini", "Other", "A", "1");
    EXPECT_EQ(driver->importProfile(1, home / "empty.ini").status, CallStatus::FileProblem);
    EXPECT_EQ(window->model().settings.fireTime, 42);

    // Macros: the window's table and the user's file both hold the import.
    MacroTable two(MacroTableKind::User);
    ASSERT_TRUE(loadMacroFile(home / "Macro_CN.dat", two).fileFound);
    // The first two macros of the Chinese file make up two.dat; with language 0, the import
    // replaces both the window's table and Macro_CN.dat.
    two.count = 2;
    ASSERT_TRUE(saveMacroFile(home / "two.dat", two));
    ASSERT_EQ(driver->importMacros(home / "two.dat").status, CallStatus::Ok);
    EXPECT_EQ(driver->macros().size(), 2u);
    EXPECT_EQ(window->macros().macroTable.count, 2);
    MacroTable saved(MacroTableKind::User);
    ASSERT_TRUE(loadMacroFile(home / "Macro_CN.dat", saved).fileFound);
    EXPECT_EQ(saved.count, 2);
    EXPECT_EQ(driver->importMacros(home / "missing.dat").status, CallStatus::FileProblem);
    EXPECT_EQ(window->macros().macroTable.count, 2);

    // Restore defaults: the factory profile is shown and sent, the factory macros are back.
    const std::size_t before = mouse.reports().size();
    // Restoring the factory state resets the shown profile (FIRE_TIME back to 50), sends it,
    // brings back more than the two imported macros, and shows no message.
    const auto reset = driver->restoreFactory();
    ASSERT_EQ(reset.status, CallStatus::Ok) << reset.message;
    EXPECT_EQ(stored(1, "FIRE_TIME"), "50");
    EXPECT_EQ(window->model().settings.fireTime, 50);
    EXPECT_GT(window->macros().macroTable.count, 2);
    EXPECT_EQ(mouse.reports().size() - before, 14u);
    EXPECT_TRUE(messages.empty());
}

// The macro is typed through the button worker, so the test waits until the typed log grows and
// then until every button and key is released again.
TEST_F(WindowBusCalls, PlayMacroPlaysTheUserMacroThroughTheButtonWorker) {
    start();
    const std::size_t count = driver->macros().size();
    ASSERT_GT(count, 0u);
    const std::size_t typed = mouse.state().typed.size();
    const auto result = driver->playMacro(0);
    ASSERT_EQ(result.status, CallStatus::Ok) << result.message;
    EXPECT_TRUE(QTest::qWaitFor([&] { return mouse.state().typed.size() > typed; }, 5000));
    // Ends with everything up again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto state = mouse.state();
            // No button held and each of the six key slots empty.
            return state.buttonsHeld == 0 && state.keysHeld == std::array<uint8_t, 6>{};
        },
        5000));
    // -1, one past the last macro and 12 are all out of range.
    for (int bad : {-1, static_cast<int>(count), 12}) {
        EXPECT_EQ(driver->playMacro(bad).status, CallStatus::InvalidArgs) << bad;
    }
}

} // namespace
} // namespace torvex::app
