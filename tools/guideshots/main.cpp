// Takes the user guide's pictures from the real main window and its popups, offscreen, on the
// virtual mouse with the factory files and skin: every page and popup, in Chinese and English.
//
//   torvex-guideshots --data DIR --out DIR
//
// DIR of --data holds the factory files and skins/ (the repository's data/); the pictures go to
// <out>/<zh|en>/<name>.png as full-colour PNGs with the window's shape cut out.
#include "app/main_window.h"
#include "common/ini_store.h"
#include "common/paths.h"
#include "desktop/pointer_settings.h"
#include "sim/virtual_mouse.h"
#include "ui/popups/button_assignment.h"
#include "ui/popups/function_menus.h"
#include "ui/skin/layout_entries.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace fs = std::filesystem;
using torvex::app::MainWindow;
namespace ui = torvex::ui;
namespace mainEntry = torvex::ui::main_entry;

// The colour preview moves only when the tool says so, so that the same sources give the same
// pictures.
class StepClock final : public ui::AnimatorScheduler {
public:
    void schedule(int, std::function<void()> callback) override { next_ = std::move(callback); }
    void cancel() override { next_ = nullptr; }
    void step(int times) {
        for (int i = 0; i < times && next_; ++i) {
            auto callback = std::exchange(next_, nullptr);
            callback();
        }
    }

private:
    std::function<void()> next_;
};

// One window or popup as the screen shows it: its picture, where it is, and its shape.
struct Layer {
    QImage image;
    QPoint at;
    QRegion shape;
};

Layer layerOf(QWidget& widget, const QRegion& shape) {
    return {widget.grab().toImage(), widget.mapToGlobal(QPoint(0, 0)), shape};
}

// The layers over each other on a transparent canvas just large enough for all of them.
QImage composite(const std::vector<Layer>& layers) {
    QRect bounds;
    for (const Layer& l : layers) {
        bounds |= QRect(l.at, l.image.size());
    }
    QImage canvas(bounds.size(), QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    for (const Layer& l : layers) {
        const QPoint at = l.at - bounds.topLeft();
        painter.save();
        painter.setClipRegion(l.shape.translated(at));
        painter.drawImage(at, l.image);
        painter.restore();
    }
    return canvas;
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void mouse(QWidget& w, QEvent::Type type, QPoint p) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons();
    QMouseEvent e(type, QPointF(p), QPointF(w.mapToGlobal(p)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
    settle();
}

void click(QWidget& w, QPoint p) {
    mouse(w, QEvent::MouseMove, p);
    mouse(w, QEvent::MouseButtonPress, p);
    mouse(w, QEvent::MouseButtonRelease, p);
}

QPoint centreOf(const ui::SkinEntry& e) {
    return e.rect().center();
}

class Shooter {
public:
    Shooter(fs::path data, fs::path out) : data_(std::move(data)), out_(std::move(out)) {}

    bool run(int language);
    int failures() const { return failures_; }

private:
    void save(const QImage& image, const char* name);
    void shootMenu(QMenu& menu, QPoint at, MainWindow* over, const char* name);

    fs::path data_;
    fs::path out_;
    fs::path folder_;
    int failures_ = 0;
};

void Shooter::save(const QImage& image, const char* name) {
    const QString file = QString::fromStdString((folder_ / (std::string(name) + ".png")).string());
    if (image.isNull() || !image.save(file, "PNG")) {
        std::fprintf(stderr, "guideshots: cannot write %s\n", file.toUtf8().constData());
        ++failures_;
        return;
    }
    std::printf("%s %dx%d\n", file.toUtf8().constData(), image.width(), image.height());
}

// An owner-drawn menu, its first item highlighted, alone or over the window.
void Shooter::shootMenu(QMenu& menu, QPoint at, MainWindow* over, const char* name) {
    menu.popup(at);
    settle();
    if (!menu.actions().isEmpty()) {
        menu.setActiveAction(menu.actions().first());
        settle();
    }
    std::vector<Layer> layers;
    if (over) {
        layers.push_back(layerOf(*over, over->shape().windowRegion));
    }
    layers.push_back(layerOf(menu, QRegion(menu.rect())));
    save(composite(layers), name);
    menu.hide();
    settle();
}

bool Shooter::run(int language) {
    folder_ = out_ / (language == 0 ? "zh" : "en");
    std::error_code ec;
    fs::create_directories(folder_, ec);

    // A fresh user folder seeded from the factory files, in the language to show.
    QTemporaryDir home;
    torvex::AppPaths paths;
    paths.appDir = fs::path(home.path().toStdString());
    paths.factoryDir = data_;
    paths.skinDir = data_ / "skins";
    std::string error;
    if (!home.isValid() || !torvex::seedUserFolder(paths, &error) ||
        !torvex::ini::writeString(paths.configPath(), "Init", "VER_SEL",
                                  std::to_string(language))) {
        std::fprintf(stderr, "guideshots: cannot prepare a user folder: %s\n", error.c_str());
        return false;
    }

    torvex::sim::VirtualMouse virtualMouse;
    torvex::desktop::FilePointerSettings pointer(paths.appDir / "pointer.ini");
    torvex::app::WindowEnvironment env;
    env.paths = paths;
    env.backend = &virtualMouse;
    env.pointer = &pointer;
    env.message = [](const QString& text) {
        std::fprintf(stderr, "guideshots: the window says: %s\n", text.toUtf8().constData());
    };
    auto clock = std::make_unique<StepClock>();
    StepClock& previewClock = *clock;
    env.scheduler = std::move(clock);
    env.trayAvailable = [] { return true; };
    env.watchResume = false;
    MainWindow window(std::move(env));
    ui::FunctionMenus menus(ui::PopupContext{window, window.model(), window.layout(),
                                             window.macros(), window.imageCache(), paths.skinDir});
    menus.installInto(window.popupHooks());
    if (!window.initialise()) {
        std::fprintf(stderr, "guideshots: the window did not start\n");
        return false;
    }
    window.move(40, 40);
    window.show();
    settle();
    const auto& mainLayout = window.layout().mainLayout;
    const QRegion windowShape = window.shape().windowRegion;
    const auto windowLayer = [&] { return layerOf(window, windowShape); };

    // The main page, the pointer away from every entry.
    mouse(window, QEvent::MouseMove, QPoint(1, window.height() - 2));
    save(composite({windowLayer()}), "main");

    // The function menu of a side button, a row under the pointer, then a group's submenu.
    click(window, centreOf(mainLayout[mainEntry::kButtonSlots.at(3)]));
    if (ui::FunctionMenu* menu = menus.functionMenu(); menu && menu->isVisible()) {
        const int row = menu->itemHeight();
        mouse(*menu, QEvent::MouseMove, QPoint(menu->menuWidth() / 2, 3 * row + row / 2));
        save(composite({windowLayer(), layerOf(*menu, menu->shape())}), "function-menu");

        mouse(*menu, QEvent::MouseMove,
              QPoint(menu->menuWidth() / 2, (ui::kAdvancedGroup - 1) * row + row / 2));
        if (ui::FunctionSubmenu* sub = menus.subMenu(); sub && sub->isVisible()) {
            mouse(*sub, QEvent::MouseMove, QPoint(sub->subWidth() / 2, sub->rowHeight() / 2));
            save(composite(
                     {windowLayer(), layerOf(*menu, menu->shape()), layerOf(*sub, sub->shape())}),
                 "submenu");
        } else {
            std::fprintf(stderr, "guideshots: no submenu opened\n");
            ++failures_;
        }
        menus.closeFunctionMenu();
        settle();
    } else {
        std::fprintf(stderr, "guideshots: no function menu opened\n");
        ++failures_;
    }

    // The warning before the last left click is given away: shown modally, taken, answered.
    QTimer::singleShot(50, [&] {
        settle();
        if (ui::LeftClickWarning* warning = menus.warning()) {
            save(composite({windowLayer(), layerOf(*warning, warning->shape())}), "warning");
            warning->reject();
        } else {
            std::fprintf(stderr, "guideshots: no warning window\n");
            ++failures_;
        }
    });
    menus.showWarning();
    settle();

    // The lighting page, then the macro page with its controls.
    click(window, centreOf(mainLayout[mainEntry::kTabLight]));
    mouse(window, QEvent::MouseMove, QPoint(1, window.height() - 2));
    previewClock.step(5); // the preview a little way into its cycle, the mouse lit
    settle();
    save(composite({windowLayer()}), "lighting");
    click(window, centreOf(mainLayout[mainEntry::kTabMacro]));
    mouse(window, QEvent::MouseMove, QPoint(1, window.height() - 2));
    save(composite({windowLayer()}), "macros");

    // The event list's context menu over the macro page, and the tray menu alone.
    const QRect events = window.layout().eventListRect;
    shootMenu(*window.contextMenu().popup(),
              window.mapToGlobal(events.topLeft() + QPoint(events.width() / 3, 60)), &window,
              "event-menu");
    shootMenu(*window.trayMenu().popup(), QPoint(400, 300), nullptr, "tray-menu");

    window.exitProgram(torvex::app::EndReason::Exit);
    settle();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    fs::path data;
    fs::path out;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--data")) {
            data = args[i + 1].toStdString();
        } else if (args[i] == QLatin1String("--out")) {
            out = args[i + 1].toStdString();
        }
    }
    if (data.empty() || out.empty()) {
        std::fputs("usage: torvex-guideshots --data DIR --out DIR\n", stderr);
        return 2;
    }
    Shooter shooter(data, out);
    bool ok = true;
    for (int language : {0, 1}) {
        ok = shooter.run(language) && ok;
    }
    return ok && shooter.failures() == 0 ? 0 : 1;
}
