// An installed copy: the files land where desktops look for them, pass the desktops' own
// validators, and the installed torvexctl runs from the prefix for a user with an empty home.
#include "install_fixture.h"

#include <fstream>
#include <sstream>

namespace torvex::install {
namespace {
using test_support::readFile;

TEST_F(Installed, FilesLandWhereDesktopsLook) {
    const fs::path share = prefix() / "share";
    for (const fs::path& file : {
             prefix() / "bin/torvexctl",
             share / "torvex/config.ini",
             share / "torvex/Macro_CN.dat",
             share / "torvex/Macro_EN.dat",
             share / "torvex/constMacro.dat",
             share / "torvex/skins/INI_EN/skin_main_en.ini",
             share / "torvex/skins/INI_CN/defMacro.dat",
             share / "torvex/skins/main_normal.jpg",
             prefix() / "lib/udev/rules.d/70-torvex.rules",
             share / "applications/org.torvex.Torvex.desktop",
             prefix() / "etc/xdg/autostart/torvex-autostart.desktop",
             share / "metainfo/org.torvex.Torvex.metainfo.xml",
             share / "dbus-1/interfaces/org.torvex.Torvex.xml",
             share / "icons/hicolor/48x48/apps/torvex.png",
             share / "icons/hicolor/256x256/apps/torvex.png",
             share / "icons/hicolor/scalable/apps/torvex.svg",
             share / "man/man1/torvex.1",
             share / "man/man1/torvexctl.1",
             share / "bash-completion/completions/torvexctl",
             share / "zsh/vendor-completions/_torvexctl",
             share / "fish/vendor_completions.d/torvexctl.fish",
         }) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
#ifdef TORVEX_INSTALLS_WINDOW
    EXPECT_TRUE(fs::is_regular_file(prefix() / "bin/torvex"));
#endif
    // The macro definitions are build inputs, not run-time data.
    EXPECT_FALSE(fs::exists(share / "torvex/macros"));
    // Both entries start the window; the autostart one hidden.
    EXPECT_NE(readFile(share / "applications/org.torvex.Torvex.desktop").find("\nExec=torvex\n"),
              std::string::npos);
    EXPECT_NE(readFile(prefix() / "etc/xdg/autostart/torvex-autostart.desktop")
                  .find("\nExec=torvex --hidden\n"),
              std::string::npos);
    // Docks match the window (class "torvex", desktop file name org.torvex.Torvex) to the entry.
    EXPECT_NE(readFile(share / "applications/org.torvex.Torvex.desktop")
                  .find("\nStartupWMClass=torvex\n"),
              std::string::npos);
    const std::string rule = readFile(prefix() / "lib/udev/rules.d/70-torvex.rules");
    EXPECT_NE(rule.find("SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"18f8\", "
                        "ATTRS{idProduct}==\"1286\", TAG+=\"uaccess\""),
              std::string::npos);
}

// bash-completion and fish look in share/ of each folder of XDG_DATA_DIRS, as they do under
// /usr/local: each finds and loads torvexctl's script there on its own (fish only for a command
// on PATH).
TEST_F(Installed, ShellsFindTheCompletions) {
    const std::string dataDirs = "XDG_DATA_DIRS=" + (prefix() / "share").string();
    const fs::path loader = "/usr/share/bash-completion/bash_completion";
    if (fs::exists(loader)) {
        const auto r = runTool("env",
                               {dataDirs, "bash", "-c",
                                "source " + loader.string() +
                                    " && __load_completion torvexctl && complete -p torvexctl"},
                               scratch());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "complete -F _torvexctl torvexctl\n");
    } else {
        ADD_FAILURE() << "bash-completion is not installed";
    }
    if (installed("fish")) {
        const std::string path = "PATH=" + (prefix() / "bin").string() + ":/usr/bin:/bin";
        const auto r = runTool(
            "env", {dataDirs, path, "fish", "-c", "complete -C'torvexctl set K5=forw'"}, scratch());
        EXPECT_EQ(r.out, "K5=forward\n") << r.err;
    }
}

TEST_F(Installed, DesktopValidatorsAcceptTheFiles) {
    const fs::path share = prefix() / "share";
    if (installed("desktop-file-validate")) {
        for (const fs::path& entry : {share / "applications/org.torvex.Torvex.desktop",
                                      prefix() / "etc/xdg/autostart/torvex-autostart.desktop"}) {
            const auto r = runTool("desktop-file-validate", {entry.string()}, scratch());
            EXPECT_EQ(r.status, 0) << entry << '\n' << r.out << r.err;
            EXPECT_EQ(r.out + r.err, "") << entry; // warnings too
        }
    } else {
        ADD_FAILURE() << "desktop-file-validate is not installed (package desktop-file-utils)";
    }
    if (installed("appstreamcli")) {
        const auto r = runTool(
            "appstreamcli",
            {"validate", "--no-net", (share / "metainfo/org.torvex.Torvex.metainfo.xml").string()},
            scratch());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    } else {
        ADD_FAILURE() << "appstreamcli is not installed (package appstream)";
    }
    // `udevadm verify` came with systemd 253; older udevadm has no such command.
    if (installed("udevadm") && runTool("udevadm", {"verify", "--help"}, scratch()).status == 0) {
        const auto r =
            runTool("udevadm", {"verify", (prefix() / "lib/udev/rules.d/70-torvex.rules").string()},
                    scratch());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    if (installed("man")) {
        for (const char* page : {"torvex.1", "torvexctl.1"}) {
            const auto r = runTool(
                "man", {"--warnings", "-l", (share / "man/man1" / page).string()}, scratch());
            EXPECT_EQ(r.status, 0) << page;
            EXPECT_EQ(r.err, "") << page;
        }
    }
}

TEST_F(Installed, FirstRunSeedsTheUserFolderFromThePrefixAndLaterRunsKeepItsChanges) {
    const fs::path home = root() / "home";
    fs::create_directories(home);
    ScopedEnv h("HOME", home.string());
    ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
    // A Chinese locale keeps the factory language, so the seeded files equal the factory's.
    ScopedEnv all("LC_ALL", std::nullopt);
    ScopedEnv messages("LC_MESSAGES", std::nullopt);
    ScopedEnv lang("LANG", "zh_CN.UTF-8");
    const fs::path ctl = prefix() / "bin/torvexctl";
    const fs::path user = home / ".config/torvex";
    const fs::path factory = prefix() / "share/torvex";

    auto first = Process(ctl, {"--verbose", "show", "--profile", "1"}, scratch()).wait();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("DPI_SPEED="), std::string::npos) << first.out;
    // Settings in the user's folder, the skin from the prefix.
    EXPECT_NE(first.err.find("settings in " + user.string()), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("skin in " + (factory / "skins").string()), std::string::npos)
        << first.err;
    for (const char* name : {"config.ini", "Macro_CN.dat", "Macro_EN.dat", "constMacro.dat"}) {
        ASSERT_TRUE(fs::is_regular_file(user / name)) << name;
        EXPECT_EQ(readFile(user / name), readFile(factory / name)) << name;
    }
    EXPECT_FALSE(fs::exists(user / "skins"));

    // The user's changes survive later runs, and the factory copy stays as it was.
    const std::string factoryConfig = readFile(factory / "config.ini");
    auto set = Process(ctl, {"set", "--profile", "1", "DPI_SPEED=3"}, scratch()).wait();
    ASSERT_EQ(set.status, 0) << set.err;
    {
        std::ofstream macros(user / "Macro_EN.dat", std::ios::binary | std::ios::app);
        macros << "x";
    }
    const std::string userMacros = readFile(user / "Macro_EN.dat");
    auto second = Process(ctl, {"show", "--profile", "1"}, scratch()).wait();
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("DPI_SPEED=3\n"), std::string::npos) << second.out;
    EXPECT_EQ(readFile(user / "Macro_EN.dat"), userMacros);
    EXPECT_EQ(readFile(factory / "config.ini"), factoryConfig);

    // --home seeds the folder it names the same way.
    const fs::path chosen = root() / "chosen";
    auto homed = Process(ctl, {"--home", chosen.string(), "show"}, scratch()).wait();
    ASSERT_EQ(homed.status, 0) << homed.err;
    EXPECT_EQ(readFile(chosen / "config.ini"), factoryConfig);
}

// The install command of the README, word for word but for sudo and with this build's folder,
// staged under DESTDIR as a distribution package would: the autostart entry goes where sessions
// look (/etc/xdg, never under /usr), the programs come stripped.
TEST(ReadmeInstallRecipe, PutsTheAutostartEntryUnderEtcAndStripsThePrograms) {
    const std::string readme = readFile(fs::path(TORVEX_SOURCE_DIR) / "README.md");
    const std::string start = "    sudo cmake --install ";
    const auto at = readme.find(start);
    ASSERT_NE(at, std::string::npos) << "README.md has no install command";
    std::istringstream line(readme.substr(at + 9, readme.find('\n', at) - at - 9));
    std::vector<std::string> args;
    for (std::string word; line >> word;) {
        args.push_back(word == "build/release" ? std::string(TORVEX_BINARY_DIR) : word);
    }
    ASSERT_GE(args.size(), 3u);
    ASSERT_EQ(args[0], "cmake");
    args.erase(args.begin());

    const test_support::TempDir tmp("torvex-destdir");
    const fs::path root = tmp.path() / "root";
    const ScopedEnv destdir("DESTDIR", root.string());
    const auto done =
        Process(TORVEX_CMAKE_COMMAND, args, tmp.path()).wait(std::chrono::seconds(120));
    ASSERT_EQ(done.status, 0) << done.out << done.err;

    EXPECT_TRUE(fs::is_regular_file(root / "etc/xdg/autostart/torvex-autostart.desktop"));
    EXPECT_FALSE(fs::exists(root / "usr/etc"));
    EXPECT_TRUE(fs::is_regular_file(root / "usr/share/applications/org.torvex.Torvex.desktop"));
    EXPECT_TRUE(fs::is_regular_file(root / "usr/lib/udev/rules.d/70-torvex.rules"));

    std::vector<fs::path> programs{root / "usr/bin/torvexctl"};
#ifdef TORVEX_INSTALLS_WINDOW
    programs.push_back(root / "usr/bin/torvex");
#endif
    if (!installed("readelf")) {
        GTEST_SKIP() << "readelf is not installed (package binutils)";
    }
    for (const fs::path& program : programs) {
        const auto sections = runTool("readelf", {"-S", "-W", program.string()}, tmp.path());
        ASSERT_EQ(sections.status, 0) << program << sections.err;
        EXPECT_NE(sections.out.find(".text"), std::string::npos) << program;
        for (const char* debug : {" .symtab ", " .debug_info "}) {
            EXPECT_EQ(sections.out.find(debug), std::string::npos) << program << debug;
        }
    }
}

// torvexctl names the pointer-settings backend it uses: the chooser's for the real mouse, the
// virtual mouse's own file with a folder, none without one.
TEST(TorvexctlPointerSettings, DevicesNamesTheBackendInUse) {
    const test_support::TempDir tmp("torvex-pointer");
    const fs::path& dir = tmp.path();
    const fs::path ctl = fs::path(TORVEX_BINARY_DIR) / "bin/torvexctl";
    const fs::path file = dir / "desk.ini";
    struct Case {
        std::string backend;
        std::vector<std::string> mouse;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"file:" + file.string(), {}, "file:" + file.string()},
        {"gnome", {}, "gnome"},
        {"none", {}, "none"},
        {"gnome",
         {"--virtual-mouse=" + (dir / "vm").string()},
         "file:" + (dir / "vm/pointer.ini").string()},
        {"gnome", {"--virtual-mouse"}, "none"},
    };
    for (const Case& c : cases) {
        ScopedEnv backend("TORVEX_POINTER_BACKEND", c.backend);
        std::vector<std::string> args{"--home", (dir / "home").string()};
        args.insert(args.end(), c.mouse.begin(), c.mouse.end());
        args.push_back("devices");
        const auto r = Process(ctl, args, dir).wait();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\npointer settings: " + c.expected + "\n"), std::string::npos)
            << c.backend << '\n'
            << r.out;
    }
}

} // namespace
} // namespace torvex::install
