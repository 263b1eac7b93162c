// The main window offscreen, on the virtual mouse: start-up, pointer input, hide, restore, exit,
// the two start-up failures, device removal and the language switch.
#include "app/app_log.h"
#include "app/main_window.h"
#include "common/ini_store.h"
#include "desktop/pointer_settings.h"
#include "macro/macro_file.h"
#include "settings/config_store.h"
#include "settings/function_codes.h"
#include "sim/virtual_mouse.h"
#include "support/files.h"
#include "test_skin.h"
#include "ui/skin/language.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sstream>
#include <unistd.h>

namespace torvex::app {
namespace {
namespace fs = std::filesystem;
using test_support::advRect;
using test_support::mainRect;
using test_support::readFile;
namespace mainEntry = ui::main_entry;
namespace advEntry = ui::advanced_entry;

// Scheduler handed to the window in place of a real clock: it counts each schedule request and
// never runs the callback, so no animation step fires unless a test drives it.
class NullClock final : public ui::AnimatorScheduler {
public:
    int scheduled = 0;
    void schedule(int, std::function<void()>) override { ++scheduled; }
    void cancel() override {}
};

// Counts the paint events of the objects it is installed on.
class PaintCount : public QObject {
public:
    int paints = 0;
    // Counts only QEvent::Paint and returns false, so the paint still reaches the widget and
    // drawing is unchanged by the count.
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Each test gets a fresh temporary home built from the test skin, a virtual mouse and a
// file-backed pointer setting. The windows are locals of the tests, so they are destroyed before
// the fixture's mouse and pointer that they hold by raw pointer.
class Window : public ::testing::Test {
protected:
    // The home directory lives inside the temporary directory and goes away with it; pointer.ini
    // in it stands for the desktop's pointer speed so the tests can read what the window restores.
    void SetUp() override {
        home = fs::path(tmp.path().toStdString()) / "home";
        test_support::makeHome(home, skin);
        pointer = std::make_unique<desktop::FilePointerSettings>(home / "pointer.ini");
    }
    // The backend and pointer are borrowed from the fixture, not owned, so the window must not
    // outlive the fixture. Message boxes are collected in messages instead of shown. trayAvailable
    // reads trayShown at each call, so a test can flip it after the window exists. The clock moves
    // into the environment; clockPtr keeps a non-owning pointer to it.
    std::unique_ptr<MainWindow> make(bool waitForMouse = false) {
        WindowEnvironment env;
        env.waitForMouse = waitForMouse;
        env.paths.appDir = home;
        env.paths.skinDir = home / "skins";
        env.backend = &mouse;
        env.pointer = pointer.get();
        env.message = [this](const QString& text) { messages.push_back(text); };
        auto clock = std::make_unique<NullClock>();
        clockPtr = clock.get();
        env.scheduler = std::move(clock);
        env.trayAvailable = [this] { return trayShown; };
        env.watchResume = false; // the resume is driven directly; no bus thread in the tests
        return std::make_unique<MainWindow>(std::move(env));
    }
    // Copies the bytes of every report the virtual mouse has received, in order of arrival; the
    // tests compare sizes before and after an action to count what it sent.
    std::vector<std::vector<uint8_t>> commands() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : mouse.reports()) {
            out.push_back(r.bytes);
        }
        return out;
    }
    // Two pixels in from the top left corner, so the point lies in the entry rather than on its
    // edge: for a rect at (10, 20) this gives (12, 22).
    static QPoint inside(const QRect& r) { return r.topLeft() + QPoint(2, 2); }
    // The move before the press lets the window see the hover first, as with a real pointer, so
    // the click lands on a hot entry.
    void click(QWidget& w, QPoint p) {
        QTest::mouseMove(&w, p);
        QTest::mouseClick(&w, Qt::LeftButton, {}, p);
    }

    // Removed with everything in it when the fixture is destroyed.
    QTemporaryDir tmp;
    test_support::TestSkin skin;
    fs::path home;
    // Keeps every report it receives across windows; plug and unplug stand for the device arriving
    // and leaving.
    sim::VirtualMouse mouse;
    std::unique_ptr<desktop::FilePointerSettings> pointer;
    std::vector<QString> messages;
    NullClock* clockPtr = nullptr;
    // On by default; tests that turn it off see the paths a missing notification area takes.
    bool trayShown = true;
};

TEST_F(Window, StartUpSendsTheProfileAddsTheIconAndApplySendsAgain) {
    // Written before the window exists so that start-up reads profile 3 as the current one.
    ini::writeString(home / "config.ini", "Init", "CurConfig", "3");
    auto w = make();
    ASSERT_TRUE(w->initialise());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w->windowTitle(), "TORVEX V3宏编程游戏鼠标驱动");
    EXPECT_EQ(w->size(), QSize(test_support::kWidth, test_support::kHeight));
    EXPECT_EQ(w->shape().windowRegion, QRegion(0, 0, test_support::kWidth, test_support::kHeight));
    // One profile download is fourteen reports; the Apply click below expects the same number
    // again, for 28 in all.
    EXPECT_EQ(commands().size(), 14u);
    EXPECT_EQ(w->model().curConfig, 3);
    // A window about to be shown adds its tray icon after its first frame.
    EXPECT_FALSE(w->trayIcon().present());
    EXPECT_EQ(w->trayMenu().popup()->actions()[0]->text(), "显示窗口   ");
    EXPECT_GT(w->macros().macroTable.count, 0);
    EXPECT_GT(w->macros().constMacroTable.count, 0);
    // Config6 now equals Config3.
    for (const char* key : {"K0", "K3", "DPI_LEVEL", "LED_STATUS", "FIRE_TIME"}) {
        // Each key of Config6 is read back and compared with the same key of Config3, showing
        // start-up copied the chosen profile into Config6.
        EXPECT_EQ(ini::readString(home / "config.ini", "Config6", key, 16),
                  ini::readString(home / "config.ini", "Config3", key, 16))
            << key;
    }

    w->show();
    // The icon is added after the first frame, so the test waits for it rather than checking at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->trayIcon().present(); }, 5000));
    EXPECT_EQ(w->trayIcon().tip(), "TORVEX V3宏编程游戏鼠标驱动");
    click(*w, inside(mainRect(mainEntry::kApply)));
    EXPECT_EQ(commands().size(), 28u) << "Apply sends the fourteen reports again";
    // The frame on screen is the composition.
    const QImage frame = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(frame, w->composeFrame());
}

TEST_F(Window, CloseHidesToTheTrayRestoreBringsItBackAndExitEndsWithTheExitSteps) {
    auto w = make();
    ASSERT_TRUE(w->initialise());
    w->show();
    // The spy is made after start-up, so it records only the emissions from the exit below.
    QSignalSpy ended(w.get(), &MainWindow::programEnded);
    // With a tray present, closing hides the window rather than ending the program.
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->trayIcon().present());
    EXPECT_FALSE(w->ended());

    w->onMenuCommand(32837); // Chinese "Show Window"
    EXPECT_TRUE(w->isVisible());
    click(*w, inside(mainRect(mainEntry::kClose))); // the skin's close button
    EXPECT_FALSE(w->isVisible());
    w->onMenuCommand(32801); // English "Show Window", whatever the language
    EXPECT_TRUE(w->isVisible());
    click(*w, inside(mainRect(
                  mainEntry::kMinimise))); // minimise: no icon change, still shown on the taskbar
    EXPECT_TRUE(w->isMinimized() || w->windowState().testFlag(Qt::WindowMinimized));

    // Set away from 10 so the check after the exit shows the exit put the pointer speed back.
    pointer->setSpeed(3);
    const std::size_t before = commands().size();
    w->onMenuCommand(32838); // Chinese "Exit Driver"
    EXPECT_TRUE(w->ended());
    EXPECT_EQ(w->endReason(), EndReason::Exit);
    ASSERT_EQ(ended.count(), 1);
    // The end code is 0 for a normal exit; the no-mouse start ends with 1.
    EXPECT_EQ(ended[0][0].toInt(), 0);
    EXPECT_FALSE(w->trayIcon().present());
    EXPECT_FALSE(w->isVisible());
    const auto all = commands();
    // The exit adds exactly one report to the mouse.
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back()[1], 0x20);
    EXPECT_EQ(pointer->speed(), 10);
    // A further menu command after the end must not emit programEnded again.
    w->onMenuCommand(32800);
    EXPECT_EQ(ended.count(), 1) << "the exit steps run once";
}

TEST_F(Window, SaveAndHideKeepsTheLevelAndDropsUnsentEdits) {
    auto w = make();
    ASSERT_TRUE(w->initialise());
    w->show();
    // The current wheel state is kept so the click below can choose the other setting, making the
    // edit a change either way.
    const int wheel = w->model().settings.wheelStatus;
    click(*w, inside(mainRect(wheel == 0 ? mainEntry::kWheelOn
                                         : mainEntry::kWheelOff))); // an edit that is not sent
    EXPECT_NE(w->model().settings.wheelStatus, wheel);
    auto& s = w->model().settings;
    // All four DPI levels are enabled so that level 3 can be chosen.
    s.dpiSetEnabled = {1, 1, 1, 1};
    click(*w, inside(mainRect(mainEntry::kDpiSelect.at(3)))); // level 3
    EXPECT_EQ(s.dpiLevel, 3);
    // Cancel-and-hide reverts the unsent wheel edit but keeps the level, which is also written to
    // Config6.
    click(*w, inside(mainRect(mainEntry::kCancelHide)));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->trayIcon().present());
    EXPECT_EQ(w->model().settings.wheelStatus, wheel);
    EXPECT_EQ(w->model().settings.dpiLevel, 3);
    EXPECT_EQ(ini::readString(home / "config.ini", "Config6", "DPI_LEVEL", 8), "3");
}

TEST_F(Window, WithoutAMouseThePlugInMessageAndTheExitStepsEndTheStart) {
    // Both interface languages are run in one test, each with a fresh window and a fresh message
    // list.
    for (int language : {0, 1}) {
        ini::writeString(home / "config.ini", "Init", "VER_SEL", std::to_string(language));
        // Snapshot of the whole config file, compared after the failed start to show nothing was
        // saved.
        const std::string config = readFile(home / "config.ini");
        messages.clear();
        // Set to 4 so the check below shows the failed start put the speed back to 10.
        pointer->setSpeed(4);
        mouse.unplug();
        auto w = make();
        QSignalSpy ended(w.get(), &MainWindow::programEnded);
        EXPECT_FALSE(w->initialise());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], language ? QString("Please plug-in【TORVEX V3】USB Mouse")
                                        : QString("请插入【TORVEX V3】USB鼠标"));
        EXPECT_EQ(w->endReason(), EndReason::NoMouse);
        EXPECT_EQ(ended.count(), 1);
        // The end code is 1 for a start without a mouse.
        EXPECT_EQ(ended[0][0].toInt(), 1);
        EXPECT_FALSE(w->trayIcon().present());
        EXPECT_EQ(pointer->speed(), 10);
        EXPECT_EQ(readFile(home / "config.ini"), config) << "nothing downloaded, nothing saved";
        // No report at all reaches the mouse, since none was found.
        EXPECT_TRUE(commands().empty());
        // Plugged back so the next iteration and the fixture begin again with a device present.
        mouse.plug();
    }
}

TEST_F(Window, AMissingLayoutFileShowsItsMessageAndEndsBeforeTheMouseSearch) {
    // Removes the warning layout file of skin 0; start-up checks for it before it looks for the
    // mouse.
    fs::remove(ui::layoutFilePath(home / "skins", 0, ui::LayoutFile::Warning));
    auto w = make();
    EXPECT_FALSE(w->initialise());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "找不到配置文件");
    EXPECT_EQ(w->endReason(), EndReason::MissingLayout);
    // With no device handle there is neither a profile download nor the single exit report.
    EXPECT_TRUE(commands().empty()) << "no download, no exit report without a handle";
    EXPECT_EQ(pointer->speed(), 10);
    EXPECT_EQ(mouse.state().exitReports, 0);
}

TEST_F(Window, AMalformedLayoutValueIsReportedAndStillUsed) {
    // The value is written into the skin's copy first and then copied over the home's file, which
    // is the one the window reads.
    skin.writeLayoutValue(0, ui::LayoutFile::Main, "BUTTONPOS", mainEntry::kButtonsTitle,
                          "m,1,2,3,4,cap,7,8");
    fs::copy_file(ui::layoutFilePath(skin.dir(), 0, ui::LayoutFile::Main),
                  ui::layoutFilePath(home / "skins", 0, ui::LayoutFile::Main),
                  fs::copy_options::overwrite_existing);
    auto w = make();
    EXPECT_TRUE(w->initialise());
    EXPECT_EQ(messages, std::vector<QString>{"加载ini错误！"});
    // Despite the message, the entry keeps the rect 1, 2, 3, 4 and the caption cap from the
    // malformed value.
    EXPECT_EQ(w->layout().mainLayout[mainEntry::kButtonsTitle], (ui::SkinEntry{1, 2, 3, 4, "cap"}));
}

TEST_F(Window, RemovingTheMouseEndsTheProgram) {
    auto w = make();
    ASSERT_TRUE(w->initialise());
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->trayIcon().present(); }, 5000));
    QSignalSpy ended(w.get(), &MainWindow::programEnded);
    // Removal is noticed asynchronously, so the end is waited for rather than checked at once.
    mouse.unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->ended(); }, 5000));
    EXPECT_EQ(w->endReason(), EndReason::MouseRemoved);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(w->trayIcon().present());
}

TEST_F(Window, AStartForTheTrayWaitsForTheMouseThereAndAgainAfterARemoval) {
    // Start in tray mode is tried for each language, since the waiting tip carries a
    // language-specific suffix.
    for (int language : {0, 1}) {
        ini::writeString(home / "config.ini", "Init", "VER_SEL", std::to_string(language));
        const QString title = ui::windowTitle(language);
        const QString waiting =
            title + (language ? QString(" (mouse not connected)") : QString("（鼠标未连接）"));
        // Reports accumulate on the fixture's mouse across iterations, so counts are taken
        // relative to this value.
        const std::size_t before = commands().size();
        mouse.unplug();
        // true asks the window to wait for the mouse instead of ending when none is found.
        auto w = make(true);
        ASSERT_TRUE(w->initialise());
        EXPECT_TRUE(messages.empty()) << "no box";
        EXPECT_FALSE(w->ended());
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(commands().size(), before);
        EXPECT_TRUE(w->trayIcon().present());
        EXPECT_EQ(w->trayIcon().tip(), waiting);

        mouse.plug();
        // Plugging in starts the fourteen-report download and clears the waiting suffix from the
        // tip.
        ASSERT_TRUE(QTest::qWaitFor([&] { return commands().size() == before + 14; }, 5000));
        EXPECT_EQ(w->trayIcon().tip(), title);

        // A removal puts the pointer speed back and waits again; the next arrival is served
        // over new handles.
        pointer->setSpeed(4);
        // With the speed set to 4 just before, removal must restore it to 10 while the window
        // keeps waiting.
        mouse.unplug();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->trayIcon().tip() == waiting; }, 5000));
        EXPECT_FALSE(w->ended());
        EXPECT_EQ(pointer->speed(), 10);
        const std::size_t beforeReplug = commands().size();
        mouse.plug();
        // At least fourteen, not exactly, since the check polls while reports may still be
        // arriving.
        ASSERT_TRUE(QTest::qWaitFor([&] { return commands().size() >= beforeReplug + 14; }, 5000));
        EXPECT_EQ(w->trayIcon().tip(), title);
        EXPECT_EQ(mouse.state().malformedReports, 0);
        EXPECT_TRUE(messages.empty());
        // Ended explicitly so each iteration's window finishes its exit steps before it is
        // destroyed.
        w->exitProgram();
    }
}

TEST_F(Window, SwitchingTheLanguageReloadsLayoutMacrosMenusAndTitle) {
    auto w = make();
    ASSERT_TRUE(w->initialise());
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->trayIcon().present(); }, 5000));
    // Switching writes VER_SEL=1 and reloads title, layout captions, function names, both menus
    // and the user macro table.
    click(*w, inside(mainRect(mainEntry::kLanguageEnglish)));
    EXPECT_EQ(ini::readString(home / "config.ini", "Init", "VER_SEL", 8), "1");
    EXPECT_EQ(w->windowTitle(), "TORVEX V3 Gaming Mouse Driver");
    EXPECT_EQ(w->layout().mainLayout[mainEntry::kButtonsTitle].caption, "E20");
    EXPECT_EQ(w->layout().funString[3], "F3");
    EXPECT_EQ(w->trayMenu().popup()->actions()[0]->text(), "Show Window");
    EXPECT_EQ(w->contextMenu().entries()[1].text, "Add Forward");
    // The icon's tip is not updated by the switch; it keeps the text it was added with.
    EXPECT_EQ(w->trayIcon().tip(), "TORVEX V3宏编程游戏鼠标驱动")
        << "the icon keeps the tip it was added with";
    // Macro_EN.dat is loaded separately and compared, showing the window's table came from the
    // English file.
    MacroTable english(MacroTableKind::User);
    loadMacroFile(home / "Macro_EN.dat", english);
    EXPECT_EQ(w->macros().macroTable.count, english.count);
    EXPECT_EQ(w->macros().macroTable.records, english.records);

    // The same language again still rewrites the key.
    ini::writeString(home / "config.ini", "Init", "VER_SEL", "7");
    // VER_SEL was set to 7 just before; clicking English again must write 1 back even though the
    // window already shows English.
    click(*w, inside(mainRect(mainEntry::kLanguageEnglish)));
    EXPECT_EQ(ini::readString(home / "config.ini", "Init", "VER_SEL", 8), "1");
    // Switching back to Chinese restores the Chinese title and the Z captions.
    click(*w, inside(mainRect(mainEntry::kLanguageChinese)));
    EXPECT_EQ(w->windowTitle(), "TORVEX V3宏编程游戏鼠标驱动");
    EXPECT_EQ(w->layout().mainLayout[mainEntry::kButtonsTitle].caption, "Z20");
}

TEST_F(Window, TheMacroPageControlsLiveOnlyOnThatPageAndThePreviewOnlyWhileShown) {
    auto w = make();
    ASSERT_TRUE(w->initialise());
    w->show();
    // The macro page is entered through its tab; its controls exist only while it is shown.
    click(*w, inside(mainRect(mainEntry::kTabMacro)));
    ASSERT_TRUE(w->macroControlsPresent());
    // Controls are looked up by id: 10000 name, 10001 macro list, 10002 event list, 10004 repeat
    // edit, each at the skin's expected rect.
    EXPECT_EQ(w->macroControl(10004)->geometry(), test_support::kRepeatEdit);
    EXPECT_EQ(w->macroControl(10000)->geometry(), test_support::kNameEdit);
    EXPECT_EQ(w->macroControl(10001)->geometry(), test_support::kMacroList);
    EXPECT_EQ(w->macroControl(10002)->geometry(), test_support::kEventList);
    EXPECT_NE(qobject_cast<QLineEdit*>(w->macroControl(10004)), nullptr);
    EXPECT_NE(qobject_cast<QListWidget*>(w->macroControl(10001)), nullptr);
    // A hover on the page repaints the page around its lists, not the lists.
    QCoreApplication::processEvents();
    // Pending events were flushed just before so earlier paints are not counted here.
    PaintCount windowPaints, listPaints;
    w->installEventFilter(&windowPaints);
    qobject_cast<QListWidget*>(w->macroControl(10002))->viewport()->installEventFilter(&listPaints);
    // Moving between two pointer-speed entries changes hover twice, so the window repaints at
    // least twice while the list viewport, not touched, must see no paint.
    QTest::mouseMove(w.get(), inside(advRect(advEntry::kPointerSpeeds.at(0))));
    QTest::mouseMove(w.get(), inside(advRect(advEntry::kPointerSpeeds.at(1))));
    EXPECT_GE(windowPaints.paints, 2);
    EXPECT_EQ(listPaints.paints, 0);
    // Leaving for the colour page removes the macro controls and starts the preview animation.
    click(*w, inside(mainRect(mainEntry::kTabLight)));
    EXPECT_FALSE(w->macroControlsPresent());
    EXPECT_EQ(w->model().pointer.curPage, ui::kColourPage);
    EXPECT_TRUE(w->animator().running());
    // Hiding, minimising and hiding without a tray each stop the preview; restoring or clearing
    // the minimised state starts it again.
    w->hideToTray();
    EXPECT_FALSE(w->animator().running()) << "a hidden window does no work for the preview";
    w->restoreWindow();
    EXPECT_TRUE(w->animator().running());
    // Minimised, by its own button or for want of a notification area, it stops too; brought
    // back from the taskbar, it runs again.
    click(*w, inside(mainRect(mainEntry::kMinimise)));
    // The skin's own minimise button stops the preview as hiding does.
    EXPECT_FALSE(w->animator().running());
    w->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(w->animator().running());
    // With no tray available, hideToTray minimises instead of hiding, and the preview stops all
    // the same.
    trayShown = false;
    w->hideToTray();
    EXPECT_FALSE(w->animator().running());
    w->restoreWindow();
    EXPECT_TRUE(w->animator().running());
    click(*w, inside(mainRect(mainEntry::kTabMain)));
    EXPECT_EQ(w->model().pointer.curPage, ui::kMainPage);
}

// Collects the regions of the paint events of the window it is installed on.
class PaintRegions : public QObject {
public:
    // Union of all regions painted since the last reset, plus the number of paint events.
    QRegion painted;
    int paints = 0;
    // Returns false so that painting proceeds normally while it is recorded.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

TEST_F(Window, AHoverRepaintsItsEntriesAndTheScreenStaysAWholeFrame) {
    auto w = make();
    ASSERT_TRUE(w->initialise());
    w->show();
    // Waiting for exposure makes the screen grab below return drawn content.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Grabs from the screen, not from the widget, so it shows what earlier partial paints left
    // there rather than a fresh full render.
    const auto onScreen = [&] {
        return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    PaintRegions regions;
    w->installEventFilter(&regions);
    const QRect slot0 = mainRect(mainEntry::kButtonSlots.at(0));
    const QRect slot1 = mainRect(mainEntry::kButtonSlots.at(1));
    // The first hover is made, then the record cleared, so only the paints of the move from slot 0
    // to slot 1 are counted.
    QTest::mouseMove(w.get(), inside(slot0));
    regions.painted = QRegion();
    QTest::mouseMove(w.get(), inside(slot1));
    // Both slots must be repainted: slot 0 loses its hover and slot 1 gains it.
    EXPECT_EQ(regions.painted & (QRegion(slot0) + slot1), QRegion(slot0) + slot1);
    EXPECT_FALSE(regions.painted.contains(mainRect(mainEntry::kSave)))
        << "an entry whose state did not change is not painted";
    // The painted area stays under half the window, showing the move did not repaint the whole
    // frame.
    EXPECT_LT(regions.painted.boundingRect().width() * regions.painted.boundingRect().height(),
              test_support::kWidth * test_support::kHeight / 2);

    // Hovers over all three pages, each painting only its entries: what reached the screen
    // is the frame a whole repaint gives.
    const std::vector<QRect> path{slot1,
                                  mainRect(mainEntry::kDpiEnable.at(1)),
                                  mainRect(mainEntry::kSave),
                                  mainRect(mainEntry::kTabLight),
                                  test_support::colorRect(ui::colour_entry::kModes.at(0)),
                                  test_support::colorRect(ui::colour_entry::kModes.at(2)),
                                  mainRect(mainEntry::kTabMacro),
                                  advRect(advEntry::kPointerSpeeds.at(4)),
                                  advRect(advEntry::kRecord),
                                  mainRect(mainEntry::kTabMain),
                                  mainRect(mainEntry::kButtonSlots.at(3))};
    // Tab rects are clicked to change page; other entries get two moves, the second one pixel
    // further inside the same entry.
    for (const QRect& r : path) {
        const bool tab = r == mainRect(mainEntry::kTabLight) ||
                         r == mainRect(mainEntry::kTabMacro) || r == mainRect(mainEntry::kTabMain);
        if (tab) {
            click(*w, inside(r));
        } else {
            QTest::mouseMove(w.get(), inside(r));
            QTest::mouseMove(w.get(), inside(r) + QPoint(1, 1));
        }
        // Lets pending paints reach the screen before it is grabbed.
        QCoreApplication::processEvents();
        // The macro page's controls are children drawn over the page: compare around them.
        const QRegion controls = w->model().pointer.curPage == ui::kAdvancedPage
                                     ? QRegion(test_support::kRepeatEdit) +
                                           test_support::kNameEdit + test_support::kMacroList +
                                           test_support::kEventList
                                     : QRegion();
        // The screen is compared with a freshly composed frame, skipping the macro page's child
        // controls, which the composition does not draw.
        const QImage screen = onScreen();
        const QImage frame = w->composeFrame();
        ASSERT_EQ(screen.size(), frame.size());
        int wrong = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                wrong +=
                    !controls.contains(QPoint(x, y)) && screen.pixel(x, y) != frame.pixel(x, y);
            }
        }
        // ASSERT stops at the first step that leaves wrong pixels and reports where the pointer
        // went and on which page.
        ASSERT_EQ(wrong, 0) << "pixels off after the move to " << r.x() << "," << r.y()
                            << " on page " << int(w->model().pointer.curPage);
    }
    EXPECT_GT(regions.paints, 10);
}

// Each visit creates the page's controls anew; nothing of them may stay behind (Qt's caches
// keyed by a control's own palette did, about a kilobyte a visit).
TEST_F(Window, VisitingTheMacroPageAgainAndAgainDoesNotGrowTheHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers replace the allocator, so mallinfo2 would not report this program's heap.
    GTEST_SKIP() << "the sanitizers' allocator does not report the heap in use";
#else
    auto w = make();
    ASSERT_TRUE(w->initialise());
    w->show();
    // Each visit enters and leaves the macro page, then runs deferred deletions at once so
    // controls freed with deleteLater are gone before the heap is measured.
    const auto visits = [&](int n) {
        for (int i = 0; i < n; ++i) {
            click(*w, inside(mainRect(mainEntry::kTabMacro)));
            QCoreApplication::processEvents();
            click(*w, inside(mainRect(mainEntry::kTabMain)));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    // glibc's uordblks is the number of bytes in allocated blocks.
    const auto heapInUse = [] { return static_cast<long>(::mallinfo2().uordblks); };
    // The first hundred visits let one-time caches and tables reach their size before the baseline
    // is taken.
    visits(100); // caches that fill once, hash tables at their size
    const long before = heapInUse();
    visits(200);
    // 64 KiB over 200 visits allows at most about 327 bytes a visit.
    EXPECT_LT(heapInUse() - before, 64 * 1024) << "bytes left behind by 200 visits";
#endif
}

TEST_F(Window, LevelChangesFromTheMouseAndResumeFromStandbyReachTheWindow) {
    auto w = make();
    ASSERT_TRUE(w->initialise());
    // Slot 5 holds a DPI-tracking function in the factory profile 1.
    ASSERT_TRUE(isDpiTracking(w->model().settings.buttonFunction[5]));
    // Pressing the DPI-tracking button on the virtual mouse with argument 2 must bring the
    // window's level to 2.
    ASSERT_TRUE(mouse.press(physicalButton[5], 2));
    ASSERT_TRUE(mouse.release(physicalButton[5]));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->model().settings.dpiLevel == 2; }, 5000));

    const std::size_t before = commands().size();
    // Going to sleep sends nothing; waking resends the fourteen profile reports.
    w->onPrepareForSleep(true);
    EXPECT_EQ(commands().size(), before);
    w->onPrepareForSleep(false);
    EXPECT_EQ(commands().size(), before + 14);
}

TEST_F(Window, WithoutANotificationAreaClosingMinimisesInstead) {
    trayShown = false;
    auto w = make();
    ASSERT_TRUE(w->initialise());
    w->show();
    // Without a tray the window minimises instead of hiding and the program keeps running.
    w->close();
    EXPECT_TRUE(w->isVisible()) << "not hidden where no tray could bring it back";
    EXPECT_TRUE(w->windowState().testFlag(Qt::WindowMinimized));
    EXPECT_FALSE(w->ended());
}

TEST_F(Window, PressingTheBackgroundMovesTheWindow) {
    auto w = make();
    ASSERT_TRUE(w->initialise());
    w->show();
    w->move(100, 100);
    // Three pixels in from the bottom right corner, a point the test takes as background of the
    // skin.
    const QPoint background(test_support::kWidth - 3, test_support::kHeight - 3);
    QTest::mouseMove(w.get(), background);
    QTest::mousePress(w.get(), Qt::LeftButton, {}, background);
    // A press on the background asks for exactly one window move.
    EXPECT_EQ(w->moveRequests(), 1);
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, background);
    QTest::mouseMove(w.get(), inside(mainRect(mainEntry::kApply)));
    QTest::mousePress(w.get(), Qt::LeftButton, {}, inside(mainRect(mainEntry::kApply)));
    // A press on the Apply entry must not add a move request.
    EXPECT_EQ(w->moveRequests(), 1) << "an entry is not background";
}

TEST_F(Window, ImportsAndExportsOfConfigurationsAndMacros) {
    auto w = make();
    ASSERT_TRUE(w->initialise());
    const MouseSettings before = w->model().settings;

    // A file without the exchange section is refused rather than imported as all zeros.
    const fs::path empty = home / "empty.ini";
    // The file holds only an Other section, so the import is refused and the settings stay equal
    // to the copy taken before.
    ini::writeString(empty, "Other", "K0", "9");
    EXPECT_FALSE(w->importConfigurationFrom(empty));
    EXPECT_EQ(w->model().settings, before);

    const fs::path exchange = home / "exchange.ini";
    MouseSettings other = before;
    // Two fields are changed before export so the import can be seen to take them.
    other.buttonFunction[6] = 22;
    other.fireTime = 123;
    ASSERT_TRUE(exportConfiguration(exchange, other));
    EXPECT_TRUE(w->importConfigurationFrom(exchange));
    EXPECT_EQ(w->model().settings.buttonFunction[6], 22);
    EXPECT_EQ(w->model().settings.fireTime, 123);

    // Macros go out and come back unchanged; a missing file shows its message.
    const fs::path macros = home / "mine.dat";
    ASSERT_TRUE(w->exportMacrosTo(macros));
    const MacroTable saved = w->macros().macroTable;
    ASSERT_GT(saved.count, 0);
    // Importing an empty but valid macro file empties the table; re-importing the export restores
    // the saved count and records.
    MacroTable none(MacroTableKind::User);
    ASSERT_TRUE(saveMacroFile(home / "none.dat", none));
    EXPECT_TRUE(w->importMacrosFrom(home / "none.dat"));
    EXPECT_EQ(w->macros().macroTable.count, 0);
    EXPECT_TRUE(w->importMacrosFrom(macros));
    EXPECT_EQ(w->macros().macroTable.count, saved.count);
    EXPECT_EQ(w->macros().macroTable.records, saved.records);
    // A missing file returns false, shows the not-found message once and leaves the table as it
    // was.
    EXPECT_FALSE(w->importMacrosFrom(home / "missing.dat"));
    EXPECT_EQ(messages, std::vector<QString>{"找不到配置文件"});
    EXPECT_EQ(w->macros().macroTable.count, saved.count) << "a missing file changes nothing";
}

// A file that is there but cannot serve is reported by what is wrong with it; only a missing
// one gets the program's "not found" text. Either way the table stays empty.
TEST_F(Window, AnUnusableMacroFileIsReportedByWhatIsWrongWithIt) {
    // Each case names itself, creates the file's condition under the path it is given, and gives a
    // part of the expected message.
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
        const char* shown; // a part of the message
    } cases[] = {
        {"missing", [](const fs::path&) {}, "找不到配置文件"},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }, "is a folder"},
        {"unreadable",
         [](const fs::path& f) {
             // The stream is a temporary, so the file is written and closed before its permissions
             // are removed.
             std::ofstream(f) << "[Macros]\nmacroNum=1\n";
             fs::permissions(f, fs::perms::none);
         },
         "cannot be read"},
    };
    const fs::path file = home / "Macro_CN.dat";
    for (const Case& k : cases) {
        // Running as root would read the file despite its permissions, so that case cannot fail
        // and is skipped.
        if (std::string_view(k.what) == "unreadable" && ::geteuid() == 0) {
            continue; // root reads any file
        }
        // remove_all also clears the directory left by the folder case.
        fs::remove_all(file);
        k.make(file);
        messages.clear();
        auto w = make();
        ASSERT_TRUE(w->initialise()) << k.what;
        ASSERT_EQ(messages.size(), 1u) << k.what;
        EXPECT_TRUE(messages[0].contains(QString::fromUtf8(k.shown)))
            << k.what << ": " << messages[0].toStdString();
        // The not-found text must appear only for the missing case.
        EXPECT_EQ(messages[0].contains("找不到配置文件"), std::string_view(k.what) == "missing")
            << k.what;
        EXPECT_EQ(w->macros().macroTable.count, 0) << k.what;
        // The constant macro table is loaded from elsewhere and stays filled in every case.
        EXPECT_GT(w->macros().constMacroTable.count, 0) << k.what;
    }

    // Imported, a folder is refused by name too and changes nothing.
    fs::remove_all(file);
    // The file shipped in the source tree gives the window a filled user table to keep.
    fs::copy_file(fs::path(TORVEX_SOURCE_DIR) / "data" / "Macro_CN.dat", file);
    auto w = make();
    ASSERT_TRUE(w->initialise());
    const int before = w->macros().macroTable.count;
    ASSERT_GT(before, 0);
    fs::create_directory(home / "folder.dat");
    messages.clear();
    EXPECT_FALSE(w->importMacrosFrom(home / "folder.dat"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("is a folder")) << messages[0].toStdString();
    EXPECT_EQ(w->macros().macroTable.count, before);
}

// Collects what the program logs through its categories while it lives (logging on, as with
// --verbose; off again after, as without).
class LogCapture {
public:
    // The handler is a plain function with no context, so the capture reaches its list through a
    // static pointer; only one capture may be alive at a time. The previous handler is restored
    // and logging switched off again when it is destroyed.
    LogCapture() {
        lines_ = &lines;
        enableLog(true);
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        enableLog(false);
        lines_ = nullptr;
    }
    // Not copyable, since a copy's destructor would restore the handler and clear the static
    // pointer a second time.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<QString> lines;

private:
    // Only messages whose category name begins with torvex are kept; Qt's own logging is dropped.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (lines_ != nullptr && context.category != nullptr &&
            std::string_view(context.category).starts_with("torvex")) {
            lines_->push_back(text);
        }
    }
    static inline std::vector<QString>* lines_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

// A profile that breaks the rules is taken as the file holds it (import neither saves nor
// sends), and the user is told what is wrong in the interface language; Apply then sends it as
// it is and only logs the problems.
TEST_F(Window, AnImportedProfileThatBreaksTheRulesIsTakenAndTheUserIsWarned) {
    // The defaults are exported, then in section Config7 all seven buttons K0 to K6 are set to
    // function 2 and all four DPI levels disabled, so the file breaks both rules named in the
    // warnings.
    const fs::path file = home / "noleft.ini";
    ASSERT_TRUE(exportConfiguration(file, builtInDefaults()));
    for (int k = 0; k < 7; ++k) {
        ini::writeString(file, "Config7", "K" + std::to_string(k), "2");
    }
    for (int e = 0; e < 4; ++e) {
        ini::writeString(file, "Config7", "DPI_SET_EN" + std::to_string(e), "0");
    }
    const struct {
        int language;
        const char* warning;
    } cases[] = {
        {0, "导入的配置有问题：没有按键保留左键（功能1）；没有启用任何DPI档位"},
        {1, "The imported profile has problems: no button keeps the left click (function 1); no "
            "DPI level is enabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ini::writeString(home / "config.ini", "Init", "VER_SEL", std::to_string(c.language));
        messages.clear();
        auto w = make();
        ASSERT_TRUE(w->initialise());
        w->show();
        // Snapshot and report count are taken after start-up, so only the import's own effects are
        // checked.
        const std::string config = readFile(home / "config.ini");
        const std::size_t sent = commands().size();
        // Capture starts after start-up, so the log lines found are from the import and the Apply.
        LogCapture log;

        EXPECT_TRUE(w->importConfigurationFrom(file));
        const MouseSettings& taken = w->model().settings;
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(taken.buttonFunction[static_cast<std::size_t>(k)], 2) << k;
        }
        // All four DPI enable flags are taken as zero, as the file holds them.
        EXPECT_EQ(taken.dpiSetEnabled, (decltype(taken.dpiSetEnabled){}));
        EXPECT_EQ(messages, std::vector<QString>{QString::fromUtf8(c.warning)});
        EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), QString::fromUtf8(c.warning)),
                  log.lines.end());
        // The import neither writes the config nor sends anything to the mouse.
        EXPECT_EQ(readFile(home / "config.ini"), config);
        EXPECT_EQ(commands().size(), sent);

        log.lines.clear();
        // A move to where the pointer already is would be dropped, so the pointer goes elsewhere
        // first and the click on Apply is seen as a fresh hover.
        QTest::mouseMove(
            w.get(),
            inside(mainRect(mainEntry::kProfileTitle))); // the last case left the pointer on Apply
        click(*w, inside(mainRect(mainEntry::kApply)));
        EXPECT_GT(commands().size(), sent) << "Apply sends the profile as it is";
        // The only message is still the import warning; Apply reports its problems to the log
        // alone.
        EXPECT_EQ(messages.size(), 1u) << "no box for Apply";
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const QString& line) {
            return line.startsWith("the profile sent has problems: no button keeps the left click");
        }));
    }
}

TEST_F(Window, SavingUnderAProfileNumberOutsideOneToFiveSavesNothingAndSaysSo) {
    // Profile 9 is outside one to five, so the Save below must leave the file untouched and log
    // one line naming it.
    ini::writeString(home / "config.ini", "Init", "CurConfig", "9");
    auto w = make();
    ASSERT_TRUE(w->initialise());
    w->show();
    const std::string config = readFile(home / "config.ini");
    LogCapture log;
    // From elsewhere first: a move to where the pointer already is (a repeated run) is dropped.
    QTest::mouseMove(w.get(), inside(mainRect(mainEntry::kProfileTitle)));
    // Moved away first, since a move to the current position is dropped and the click must
    // register its hover.
    click(*w, inside(mainRect(mainEntry::kSave)));
    ASSERT_EQ(w->model().pointer.hotMain, 0);
    EXPECT_EQ(readFile(home / "config.ini"), config);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].contains("profile 9")) << log.lines[0].toStdString();

    log.lines.clear();
    // Set directly on the model to a real profile, so the next Save writes the file and logs
    // nothing.
    w->model().curConfig = 2;
    click(*w, inside(mainRect(mainEntry::kSave)));
    EXPECT_TRUE(log.lines.empty()) << "a real profile is saved without a word";
    EXPECT_NE(readFile(home / "config.ini"), config);
}

// The about entry of the skin's context menu opens a box with the program's name and version.
// The menu and the box each run their own loop: a timer answers them from inside.
TEST_F(Window, TheContextMenuOfTheSkinOpensTheAboutBox) {
    auto w = make();
    ASSERT_TRUE(w->initialise());
    w->show();
    bool menuSeen = false;
    QString title, text;
    QElapsedTimer since;
    since.start();
    QTimer driver;
    // Runs every 20 ms while the menu and box loops block: it accepts a modal box after recording
    // its title and text, or selects the About action of an open popup and presses Return; past
    // ten seconds it closes whatever is open.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        } else if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuSeen = true;
            for (QAction* action : menu->actions()) {
                if (action->text().contains("About")) {
                    menu->setActiveAction(action);
                }
            }
            QTest::keyClick(menu, Qt::Key_Return);
        } else if (since.elapsed() > 10000) {
            // Never leave the suite waiting on a loop nobody answers.
            for (QWidget* open :
                 {QApplication::activePopupWidget(), QApplication::activeModalWidget()}) {
                if (open != nullptr) {
                    open->close();
                }
            }
        }
    });
    driver.start(20);
    const QPoint background(test_support::kWidth - 3, test_support::kHeight - 3);
    QContextMenuEvent event(QContextMenuEvent::Mouse, background, w->mapToGlobal(background));
    // sendEvent is synchronous, so it returns only after the menu and the box loops have both
    // finished; the timer is stopped after that.
    QApplication::sendEvent(w.get(), &event);
    driver.stop();
    EXPECT_TRUE(menuSeen);
    EXPECT_EQ(title, "About torvex");
    // The box text must begin with the name, the build's version and a newline.
    EXPECT_TRUE(text.startsWith(QStringLiteral("torvex " TORVEX_VERSION "\n")))
        << text.toStdString();
    EXPECT_FALSE(w->ended());
    EXPECT_TRUE(w->isVisible());
}

} // namespace
} // namespace torvex::app
