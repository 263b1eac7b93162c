// The Website entry of the real window on an X server of the test's own: it hands the guide of
// the window's language to the desktop's opener (xdg-open, which Qt runs for files on X11), and
// says in a box where the guide is when no opener exists or the guide is not installed.
#include "app/main_window.h"
#include "app/user_guide.h"
#include "common/ini_store.h"
#include "desktop/pointer_settings.h"
#include "sim/virtual_mouse.h"
#include "support/files.h"
#include "support/required_tool.h"
#include "support/temp_dir.h"
#include "support/x_server.h"
#include "ui/skin/layout_entries.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace torvex::app {
namespace {
namespace fs = std::filesystem;
using test_support::readFile;

const fs::path kData = fs::path(TORVEX_SOURCE_DIR) / "data";

class Website : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (QApplication::platformName() != QLatin1String("xcb")) {
            TORVEX_MISSING_TOOL("no X server (Xvfb) for the window");
        }
        language = GetParam();
        home = tmp.path() / "home";
        fs::create_directories(home);
        for (const char* f : {"config.ini", "Macro_CN.dat", "Macro_EN.dat", "constMacro.dat"}) {
            fs::copy_file(kData / f, home / f);
        }
        ASSERT_TRUE(
            ini::writeString(home / "config.ini", "Init", "VER_SEL", std::to_string(language)));
        // One folder of programs for the whole process: Qt remembers the opener it found.
        static const test_support::TempDir programs("torvex-website-bin");
        bin = programs.path();
        fs::remove(bin / "xdg-open");
        ::setenv("TORVEX_TEST_OPENED", opened().c_str(), 1);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", bin.c_str(), 1); // only the opener the test puts there
    }
    void TearDown() override { ::setenv("PATH", oldPath.c_str(), 1); }

    // A stand-in for the desktop's opener that writes down what it was given.
    void installOpener() {
        const fs::path opener = bin / "xdg-open";
        std::ofstream(opener)
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$TORVEX_TEST_OPENED.part\" && "
               "/bin/mv \"$TORVEX_TEST_OPENED.part\" \"$TORVEX_TEST_OPENED\"\n";
        ::chmod(opener.c_str(), 0755);
    }
    fs::path opened() const { return tmp.path() / "opened"; }

    // The window, started on the factory skin, clicks its Website entry.
    void clickWebsite(std::vector<fs::path> guideFolders = {}) {
        WindowEnvironment env;
        env.paths.appDir = home;
        env.paths.skinDir = kData / "skins";
        env.backend = &mouse;
        env.pointer = &pointer;
        env.message = [this](const QString& text) { messages.push_back(text); };
        env.trayAvailable = [] { return true; };
        env.watchResume = false;
        env.guideFolders = std::move(guideFolders);
        window = std::make_unique<MainWindow>(std::move(env));
        ASSERT_TRUE(window->initialise());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const QPoint at = window->layout().mainLayout[ui::main_entry::kWebsite].rect().center();
        // The pointer comes over the entry, presses and lets go.
        for (const auto& [type, buttons] :
             {std::pair{QEvent::MouseMove, Qt::MouseButtons()},
              std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
              std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons()}}) {
            QMouseEvent event(type, QPointF(at), QPointF(window->mapToGlobal(at)),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(window.get(), &event);
        }
        QApplication::processEvents();
    }
    // The guide's page the build tree gives this language.
    fs::path buildTreePage() const {
        return fs::path(TORVEX_BINARY_DIR) / "share/doc/torvex/guide" / userGuidePage(language);
    }

    int language = 0;
    test_support::TempDir tmp{"torvex-website"};
    fs::path home;
    fs::path bin;
    std::string oldPath;
    sim::VirtualMouse mouse;
    desktop::FilePointerSettings pointer{tmp.path() / "pointer.ini"};
    std::vector<QString> messages;
    std::unique_ptr<MainWindow> window;
};

// Qt keeps the opener it found for the rest of the process: the cases without one come first.
TEST_P(Website, WithoutAnOpenerTheBoxSaysWhereTheGuideIs) {
    clickWebsite();
    ASSERT_EQ(messages.size(), 1u);
    const QString& text = messages.front();
    EXPECT_TRUE(text.contains(QString::fromStdString(buildTreePage().lexically_normal().string())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(language == 0 ? QStringLiteral("使用说明")
                                            : QStringLiteral("No program could open")))
        << text.toStdString();
}

TEST_P(Website, AGuideThatIsNotInstalledIsSaidSoEvenWithAnOpener) {
    installOpener();
    const fs::path nowhere = tmp.path() / "not-installed";
    clickWebsite({nowhere});
    ASSERT_EQ(messages.size(), 1u);
    const QString& text = messages.front();
    EXPECT_TRUE(text.contains(QString::fromStdString((nowhere / userGuidePage(language)).string())))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(language == 0 ? QStringLiteral("没有安装") : QStringLiteral("not installed")))
        << text.toStdString();
    QTest::qWait(300);
    EXPECT_FALSE(fs::exists(opened()));
}

TEST_P(Website, TheOpenerGetsTheGuideOfTheWindowsLanguage) {
    installOpener();
    clickWebsite();
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    ASSERT_TRUE(
        test_support::eventually([&] { return fs::exists(opened()); }, std::chrono::seconds(10)));
    const std::string url = readFile(opened());
    const QUrl expected =
        QUrl::fromLocalFile(QString::fromStdString(buildTreePage().lexically_normal().string()));
    EXPECT_EQ(url, expected.toEncoded().toStdString() + "\n");
    // The page named is the guide's, in the sources, of this language.
    EXPECT_TRUE(
        fs::equivalent(QUrl(QString::fromStdString(url).trimmed()).toLocalFile().toStdString(),
                       fs::path(TORVEX_SOURCE_DIR) / "docs/guide" / userGuidePage(language)));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Website, ::testing::Values(0, 1),
                         [](const auto& p) { return p.param == 0 ? "Chinese" : "English"; });

} // namespace
} // namespace torvex::app

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // An X server of the test's own, so that Qt runs its X11 platform and its desktop services.
    std::optional<torvex::test_support::TempDir> scratch;
    std::unique_ptr<torvex::test_support::XServer> x;
    if (::system("command -v Xvfb >/dev/null 2>&1") == 0) {
        scratch.emplace("torvex-website-x");
        x = std::make_unique<torvex::test_support::XServer>(scratch->path());
    }
    if (!x || !x->ready()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1); // the tests then skip (fail under CI)
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
