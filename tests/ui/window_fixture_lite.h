// A main window on the virtual mouse with the test's home folder, for tests outside
// window_test.cpp.
#pragma once

#include "app/main_window.h"
#include "desktop/pointer_settings.h"
#include "sim/virtual_mouse.h"
#include "test_skin.h"

#include <QTemporaryDir>
#include <filesystem>
#include <memory>

namespace torvex::test_support {

class NoAnimation final : public ui::AnimatorScheduler {
public:
    void schedule(int, std::function<void()>) override {}
    void cancel() override {}
};

struct WindowHome {
    QTemporaryDir tmp;
    std::filesystem::path home;
    sim::VirtualMouse mouse;
    std::unique_ptr<desktop::FilePointerSettings> pointer;

    explicit WindowHome(const TestSkin& skin) {
        home = std::filesystem::path(tmp.path().toStdString()) / "home";
        makeHome(home, skin);
        pointer = std::make_unique<desktop::FilePointerSettings>(home / "pointer.ini");
    }

    // A window on this home; `skinDir` empty: the home's copy of the test skin.
    std::unique_ptr<app::MainWindow> make(const std::filesystem::path& skinDir = {},
                                          bool preload = true) {
        app::WindowEnvironment env;
        env.paths.appDir = home;
        env.paths.skinDir = skinDir.empty() ? home / "skins" : skinDir;
        env.backend = &mouse;
        env.pointer = pointer.get();
        env.message = [](const QString&) {};
        env.scheduler = std::make_unique<NoAnimation>();
        env.trayAvailable = [] { return true; };
        env.watchResume = false;
        env.preloadFirstFrame = preload;
        return std::make_unique<app::MainWindow>(std::move(env));
    }
};

} // namespace torvex::test_support
