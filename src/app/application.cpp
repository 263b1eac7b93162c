#include "app/application.h"

#include "app/app_log.h"
#include "app/app_options.h"
#include "app/main_window.h"
#include "app/platform_choice.h"
#include "app/qt_translations.h"
#include "app/window_bus.h"
#include "common/instance_lock.h"
#include "common/paths.h"
#include "service/mouse_connection.h"
#include "service/user_files.h"
#include "sim/virtual_mouse.h"
#include "ui/popups/function_menus.h"
#include "ui/skin/icon_pictures.h"
#include "ui/skin/language.h"

#include <QAccessible>
#include <QApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace torvex::app {
namespace fs = std::filesystem;

namespace {
constexpr const char* kRestoreRequest = "restore\n";

// SIGTERM (the session ending), SIGINT and SIGHUP end the program through its exit path, so the
// mouse and the pointer speed are left as after "Exit Driver". The handler only writes a byte; the
// event loop does the rest. The signal mask stays as it was, so programs started for the
// buttons get the usual signals.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

bool catchTerminationSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGHUP, &action, nullptr) == 0;
}

// The display's platform plugin ends the process with exit() when the X server goes away,
// without returning to the event loop; the window's exit path then runs from here, so the mouse
// is released and told, as on any other end. Set only while the window lives.
MainWindow* windowAtExit = nullptr;

void exitPathAtExit() {
    if (windowAtExit && !windowAtExit->ended()) {
        windowAtExit->exitProgram(EndReason::Exit);
    }
}

struct ExitPathAtExit {
    explicit ExitPathAtExit(MainWindow& window) {
        static const bool registered = std::atexit(exitPathAtExit) == 0;
        (void)registered;
        windowAtExit = &window;
    }
    ~ExitPathAtExit() { windowAtExit = nullptr; }
    ExitPathAtExit(const ExitPathAtExit&) = delete;
    ExitPathAtExit& operator=(const ExitPathAtExit&) = delete;
};

// Qt's options (one dash) are left for QApplication, so that --help, --version and mistakes in
// our own options need no display.
std::vector<std::string> ownArguments(int argc, char** argv) {
    static const std::vector<std::string> qtOptionsWithValue{"-platform",
                                                             "-platformpluginpath",
                                                             "-platformtheme",
                                                             "-plugin",
                                                             "-qwindowgeometry",
                                                             "-qwindowicon",
                                                             "-qwindowtitle",
                                                             "-display",
                                                             "-geometry",
                                                             "-style",
                                                             "-stylesheet",
                                                             "-session",
                                                             "-name",
                                                             "-title",
                                                             "-visual"};
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.size() > 1 && a[0] == '-' && a[1] != '-') {
            if (std::find(qtOptionsWithValue.begin(), qtOptionsWithValue.end(), a) !=
                    qtOptionsWithValue.end() &&
                i + 1 < argc) {
                ++i;
            }
            if (a != "-h") {
                continue;
            }
        }
        args.push_back(a);
    }
    return args;
}

// The exit status when the command line alone is the answer (a mistake, --help, --version).
std::optional<int> answerFromCommandLine(const AppParse& parsed) {
    if (!parsed.options) {
        qCCritical(lcWindow, "%s", parsed.error.c_str());
        std::fputs(appUsage().c_str(), stderr);
        return 2;
    }
    if (!parsed.options->help && !parsed.options->version) {
        return std::nullopt;
    }
    if (parsed.options->help) {
        std::fputs(appUsage().c_str(), stdout);
    } else {
        std::printf("torvex %s\n", TORVEX_VERSION);
    }
    // A text that never reached its file is a failure, as for torvexctl.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("torvex: cannot write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

void describeApplication() {
    QApplication::setApplicationName(QStringLiteral("torvex"));
    QApplication::setApplicationVersion(QStringLiteral(TORVEX_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setDesktopFileName(QStringLiteral("org.torvex.Torvex"));
}

// The user's folder, seeded, with a readable config.ini; nullopt (after saying why) when the
// program cannot go on with it. A config.ini that cannot be read is left for the user to look
// at, and said so in a box too: a window started from a menu has no terminal.
std::optional<service::UserFiles> openUserFiles(const AppOptions& options) {
    std::string error;
    auto files = service::openUserFiles(currentPathOptions(options.home), &error);
    if (!files) {
        qCCritical(lcWindow, "%s", error.c_str());
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QString::fromStdString(error));
        return std::nullopt;
    }
    qCDebug(lcWindow) << "settings in" << files->paths.appDir.c_str() << "- skin in"
                      << files->paths.skinDir.c_str();
    return files;
}

// The mouse's lock, or the exit status when another program holds it: 0 when a running window
// was asked to come back, 1 when the holder is another torvex program (torvexctl run).
struct LockOutcome {
    std::optional<InstanceLock> lock;
    int status = 0;
};

LockOutcome takeInstanceLock(const AppOptions& options, const AppPaths& paths,
                             const std::string& lockKey) {
    std::string holder;
    LockOutcome outcome{InstanceLock::tryAcquire(lockKey, "torvex", &holder)};
    if (outcome.lock) {
        return outcome;
    }
    // Another copy drives this mouse: bring its window back and end without a word.
    if (askRunningInstanceToRestore(lockKey)) {
        return outcome;
    }
    qCCritical(lcWindow, "%s",
               InstanceLock::busyMessage(options.virtualMouse, paths.appDir, holder).c_str());
    outcome.status = 1;
    return outcome;
}

// The devices the window drives, or null (after saying why) when the virtual mouse's folder
// cannot be served: a window over a mouse nobody can reach would only ask to plug it in.
std::unique_ptr<service::MouseDevices> openMouse(const AppOptions& options) {
    auto mouse = std::make_unique<service::MouseDevices>(
        service::MouseOptions{options.virtualMouse, options.virtualMouseDir});
    // A virtual mouse that starts unplugged: how a start without the mouse is tried out.
    if (const char* unplugged = std::getenv("TORVEX_VIRTUAL_MOUSE_UNPLUGGED");
        mouse->virtualMouse() && unplugged && std::string_view(unplugged) == "1") {
        mouse->virtualMouse()->unplug();
    }
    std::string error;
    if (!mouse->serve(&error)) {
        qCCritical(lcMouse, "%s", error.c_str());
        return nullptr;
    }
    qCDebug(lcMouse) << (options.virtualMouse ? "virtual mouse" : "hidraw devices")
                     << "- pointer settings:" << mouse->pointer().name().c_str();
    return mouse;
}

// `parent` is the window once it exists: the message boxes open over it.
WindowEnvironment windowEnvironment(const AppOptions& options, const AppPaths& paths,
                                    service::MouseDevices& mouse, MainWindow*& parent) {
    WindowEnvironment env;
    env.waitForMouse = options.hidden;
    env.preloadFirstFrame = !options.hidden;
    env.paths = paths;
    env.backend = &mouse.backend();
    env.pointer = &mouse.pointer();
    env.message = [&parent](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                        parent);
        box.exec();
    };
    return env;
}

bool fromThisUser(const QLocalSocket& client) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(client.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                        &size) == 0 &&
           peer.uid == ::getuid();
}

// A second start asks through the instance socket for the window to come back.
void serveRestoreRequests(QLocalServer& server, const std::string& lockKey, MainWindow& window) {
    const QString socketName = instanceSocketName(lockKey);
    server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server.listen(socketName)) {
        qCWarning(lcWindow, "a second start cannot reach this window: %s",
                  server.errorString().toUtf8().constData());
        return;
    }
    QObject::connect(&server, &QLocalServer::newConnection, &window, [&server, &window] {
        while (QLocalSocket* client = server.nextPendingConnection()) {
            // An abstract name has no file permissions: only this user may bring the window up.
            if (!fromThisUser(*client)) {
                client->abort();
                client->deleteLater();
                continue;
            }
            QObject::connect(client, &QLocalSocket::readyRead, &window, [client, &window] {
                if (client->readAll().contains("restore")) {
                    window.restoreWindow();
                }
            });
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
}

// SIGTERM, SIGINT and SIGHUP end the program through the window's exit path; null when they cannot
// be caught.
std::unique_ptr<QSocketNotifier> exitOnTerminationSignals(MainWindow& window) {
    if (!catchTerminationSignals()) {
        return nullptr;
    }
    auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        window.exitProgram(EndReason::Exit);
    });
    return notifier;
}

// Starts the window and runs the event loop until the program ends; the exit status.
int runWindow(MainWindow& window, const AppOptions& options) {
    int status = 0;
    QObject::connect(&window, &MainWindow::programEnded, qApp, [&status](int code) {
        status = code;
        QApplication::exit(code);
    });
    if (!window.initialise()) {
        return window.endReason() == EndReason::Exit ? 0 : 1;
    }
    // Other programs reach the window through the session bus while it drives the mouse; without
    // a bus it runs as before.
    WindowBus bus(window, options.virtualMouse);
    bus.open();
    // Qt starts its accessibility bridge (a session-bus call) when the first window shows;
    // started here, it is not between the map and the first frame.
    QAccessible::isActive();
    if (!options.hidden) {
        window.show();
    } else if (!window.trayAvailable()) {
        window.showMinimized(); // nowhere to hide to: stay reachable from the taskbar
    }
    QApplication::exec();
    return status;
}
} // namespace

QString instanceSocketName(const std::string& lockKey) {
    // An abstract name, so that a deep runtime folder cannot make it longer than a socket
    // address holds. It is derived from the lock's file, so it has the lock's scope (the user's
    // runtime folder and the key).
    const QByteArray lockFile = QByteArray::fromStdString(InstanceLock::lockPath(lockKey).string());
    const QByteArray digest = QCryptographicHash::hash(lockFile, QCryptographicHash::Sha256);
    return QStringLiteral("torvex-window-") + QString::fromLatin1(digest.toHex().left(32));
}

bool askRunningInstanceToRestore(const std::string& lockKey) {
    // The first instance may still be starting; give it a moment to listen.
    for (int attempt = 0; attempt < 30; ++attempt) {
        QLocalSocket socket;
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(instanceSocketName(lockKey));
        if (socket.waitForConnected(250)) {
            socket.write(kRestoreRequest);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int Application::run(int argc, char** argv) {
    enableLog(false); // every line reads "torvex: ...", the first ones included
    const AppParse parsed = parseAppOptions(ownArguments(argc, argv));
    if (const auto status = answerFromCommandLine(parsed)) {
        return *status;
    }
    const AppOptions& options = *parsed.options;

    // The icon's files are read on a second core while Qt starts on this one: on the window's
    // thread they were about a tenth of the time to the first frame.
    const fs::path iconSkinDir = resolvePaths(currentPathOptions(options.home)).skinDir;
    auto iconPictures = std::async(std::launch::async, ui::readIconPictures, iconSkinDir);

    QtArguments qtArguments(argc, argv, SessionEnvironment::current());
    QApplication qt(qtArguments.argc(), qtArguments.argv());
    // Qt's session-bus connection, made on another thread while the window starts. The window's
    // tray icon comes after its first frame, so the first to ask for it would be Qt's
    // accessibility bridge, at the show: between the map and the first frame.
    const auto sessionBus = std::async(std::launch::async, [] { QDBusConnection::sessionBus(); });
    describeApplication();
    enableLog(options.verbose);
    routeLibraryLog();
    if (qtArguments.platform()) {
        qCDebug(lcWindow, "Wayland session: the window runs %s",
                QApplication::platformName() == QLatin1String("xcb")
                    ? "through XWayland"
                    : "natively (XWayland did not answer)");
    }

    const auto files = openUserFiles(options);
    if (!files) {
        return 1;
    }
    const AppPaths& paths = files->paths;
    // The real mouse is one per user, whatever the folder; a virtual one is this process's own.
    const std::string lockKey = InstanceLock::keyFor(options.virtualMouse, paths.appDir);
    const LockOutcome lock = takeInstanceLock(options, paths, lockKey);
    if (!lock.lock) {
        return lock.status;
    }
    const auto mouse = openMouse(options);
    if (!mouse) {
        return 1;
    }

    // Qt's own buttons and dialogs follow the interface language, from the first message on.
    QtTranslations qtTexts;
    qtTexts.apply(files->language);

    MainWindow* windowPtr = nullptr;
    WindowEnvironment environment = windowEnvironment(options, paths, *mouse, windowPtr);
    if (paths.skinDir == iconSkinDir) {
        environment.iconPictures = std::move(iconPictures);
    }
    MainWindow window(std::move(environment));
    windowPtr = &window;
    // The title names the language exactly; it changes with every language switch.
    QObject::connect(&window, &QWidget::windowTitleChanged, &window, [&qtTexts](const QString& t) {
        qtTexts.apply(t == ui::windowTitle(0) ? 0 : 1);
    });
    ui::FunctionMenus functionMenus(ui::PopupContext{window, window.model(), window.layout(),
                                                     window.macros(), window.imageCache(),
                                                     paths.skinDir});
    functionMenus.installInto(window.popupHooks());

    QLocalServer server;
    serveRestoreRequests(server, lockKey, window);
    const auto signalNotifier = exitOnTerminationSignals(window);
    const ExitPathAtExit lostDisplay(window);
    return runWindow(window, options);
}

} // namespace torvex::app
