#include "app/main_window.h"

#include "app/app_log.h"
#include "app/macro_page.h"
#include "app/preview_window.h"
#include "app/tray_release.h"
#include "app/user_guide.h"
#include "app/window_shape.h"
#include "common/pages_ahead.h"
#include "device/transport/link_diagnosis.h"
#include "service/factory_reset.h"
#include "service/macros.h"
#include "service/profiles.h"
#include "settings/config_store.h"
#include "settings/setting_keys.h"
#include "ui/skin/icon_pictures.h"
#include "ui/skin/language.h"
#include "ui/skin/layout_entries.h"
#include "ui/skin/skin_log.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace torvex::app {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The box that follows the import of a profile that breaks the rules.
QString importProblemsMessage(const std::vector<ProfileProblem>& problems, int language) {
    const QString list = QString::fromStdString(service::problemsText(problems, language));
    return language != 0 ? QStringLiteral("The imported profile has problems: %1").arg(list)
                         : QStringLiteral("导入的配置有问题：%1").arg(list);
}

} // namespace

MainWindow::MainWindow(WindowEnvironment env)
    : env_(std::move(env)), composer_(env_.paths.skinDir, cache_),
      dispatcher_(model_, layout_, *this) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    const QIcon icon =
        ui::iconFromPictures(env_.iconPictures.valid() ? env_.iconPictures.get()
                                                       : ui::readIconPictures(env_.paths.skinDir));
    setWindowIcon(icon);
    tray_ = std::make_unique<ui::TrayIcon>(icon);
    connect(tray_.get(), &ui::TrayIcon::doubleClicked, this, [this] { restoreWindow(); });
    scheduler_ = env_.scheduler ? std::move(env_.scheduler) : ui::makeTimerScheduler();
    animator_ = std::make_unique<ui::LedPreviewAnimator>(
        model_.preview, *scheduler_,
        ui::LedPreviewAnimator::Inputs{[this] { return static_cast<int>(model_.pointer.curPage); },
                                       [this] { return model_.settings.dpiLevel; },
                                       [this] { return static_cast<int>(model_.ledStatusApplied); },
                                       [this] { repaintPreview(); }});
    model_.macros = &macros_.macroTable;
    macroPage_ = std::make_unique<MacroPage>(MacroPageEnvironment{
        this, &macros_, &model_, [this] { return env_.paths.macroFilePath(model_.language); },
        [this](const QString& text) { message(text); }, [this] { return contextMenu_.popup(); }});
    const auto handler = [this](int id) { onMenuCommand(id); };
    trayMenu_.setCommandHandler(handler);
    contextMenu_.setCommandHandler(handler);
    trayRelease_ = std::make_unique<TrayRelease>(trayReleaseDelay(), [this] { releasePictures(); });
    resize(ui::kFallbackWindowSize);
}

MainWindow::~MainWindow() {
    stopPreview();
    macroPage_.reset();
    hotplugNotifier_.reset();
    // The button threads call back into this window: stop them before it goes.
    session_.reset();
}

void MainWindow::message(const QString& text) {
    qCWarning(lcWindow, "%s", text.toUtf8().constData());
    if (!env_.message) {
        return;
    }
    if (messagesDeferred_) {
        QMetaObject::invokeMethod(
            this, [this, text] { env_.message(text); }, Qt::QueuedConnection);
        return;
    }
    env_.message(text);
}

void MainWindow::applyTitle() {
    setWindowTitle(ui::windowTitle(model_.language));
}

void MainWindow::startSession() {
    // A DPI button press comes from a button thread; the model is this thread's.
    auto hooks = service::buttonHooks(buttonModel_, [this](int level) {
        QMetaObject::invokeMethod(
            this,
            [this, level] {
                // The worker saved the level into the profile already.
                if (buttonModel_.curConfig() == storedProfile_) {
                    stored_.dpiLevel = level;
                }
                model_.settings.dpiLevel = level;
                publishButtonSettings();
                update();
                emit dpiButtonPressed(level);
                emit stateChanged();
            },
            Qt::QueuedConnection);
    });
    session_.reset(); // its threads stop before the new ones start
    session_ = std::make_unique<device::MouseSession>(*env_.backend, macros_, *env_.pointer,
                                                      env_.paths.configPath(), std::move(hooks));
    session_->start();
    session_->link().setRemovalHandler([this] {
        // Runs inside the hotplug pump; act once it has returned.
        QMetaObject::invokeMethod(
            this, [this] { onMouseRemoved(); }, Qt::QueuedConnection);
    });
}

void MainWindow::onMouseRemoved() {
    if (ended()) {
        return;
    }
    emit mouseRemoved();
    if (!env_.waitForMouse) {
        exitProgram(EndReason::MouseRemoved);
        return;
    }
    qCInfo(lcMouse, "the mouse was removed: waiting for it in the tray");
    // What an end would do for the mouse and the pointer speed, then a fresh link, so that the
    // next arrival opens new handles instead of keeping the dead ones.
    session_->exitPath();
    startSession();
    waiting_ = true;
    refreshTrayTip();
    emit stateChanged();
}

void MainWindow::onMouseArrived() {
    if (!waiting_ || ended()) {
        return;
    }
    // While the mouse is waited for, every notice looks again (the link alone looks only for a
    // mouse it has seen). A mouse being plugged in shows its interfaces one by one: until both
    // collections open, the half-found link is dropped, so that the next look starts clean.
    if (!session_->link().deviceFound()) {
        session_->findDevice();
    }
    if (const auto diagnosis = device::diagnoseMouse(session_->link());
        diagnosis.problem != device::MouseProblem::None) {
        qCDebug(lcMouse) << "still waiting:" << device::mouseProblemMessage(diagnosis).c_str();
        startSession();
        return;
    }
    qCInfo(lcMouse, "the mouse is here: sending the settings");
    waiting_ = false;
    std::this_thread::sleep_for(5ms);
    downloadSettings();
    refreshTrayTip();
    emit mouseArrived();
    emit stateChanged();
}

bool MainWindow::initialise() {
    // The pictures at the screen's scale; the first page's are decoded while the core starts.
    composer_.setScale(ui::pictureScale(devicePixelRatioF()));
    std::future<std::vector<ui::ImageCache::Decoded>> firstPictures;
    if (env_.preloadFirstFrame) {
        // One thread beside the start-up's own: more would take the core it runs on.
        firstPictures =
            decodeAhead(ui::framePictures(model_.pointer.curPage), ui::ImageCache::Threads::One);
    }
    startSession();

    const fs::path configPath = env_.paths.configPath();
    model_.curConfig = readCurConfig(configPath);
    model_.language = readLanguage(configPath);
    model_.settings = service::loadProfile(configPath, model_.curConfig, model_.language);
    rememberStored(model_.settings);
    publishButtonSettings();
    applyTitle();

    if (!loadLayouts() || ended()) {
        return false;
    }
    loadShape();
    if (env_.preloadFirstFrame) {
        // The backing store sized now: the X server makes its window-sized pixmap while the
        // rest of start-up runs, not between the map and the first frame.
        create();
        paintAheadPending_ = sizedStore() != nullptr;
        if (paintAheadPending_) {
            mapStorePages();
        }
    }

    loadMacroTables(true);
    if (ended()) {
        return false; // ended while a message was shown
    }
    macroPage_->startUp();
    model_.pointer.functionMenuOpen = false;
    loadMenus();

    monitor_ = env_.backend->createMonitor();
    session_->findDevice();
    const auto foundAt = std::chrono::steady_clock::now();
    // The box says what the user can do in most cases; the log says exactly why (a node this
    // user may not open names itself and the udev rule).
    if (const auto diagnosis = device::diagnoseMouse(session_->link());
        diagnosis.problem != device::MouseProblem::None) {
        qCWarning(lcMouse, "%s", device::mouseProblemMessage(diagnosis).c_str());
        if (!env_.waitForMouse) {
            message(ui::plugInMessage(model_.language));
            exitProgram(EndReason::NoMouse);
            return false;
        }
        // Started for the tray (at login): no box, the mouse is waited for there.
        qCInfo(lcMouse, "waiting for the mouse in the tray");
        waiting_ = true;
    }
    if (monitor_) {
        hotplugNotifier_ = std::make_unique<QSocketNotifier>(monitor_->fd(), QSocketNotifier::Read);
        connect(hotplugNotifier_.get(), &QSocketNotifier::activated, this, [this] {
            if (session_ && monitor_ && session_->link().pumpHotplug(*monitor_) > 0) {
                onMouseArrived();
            }
        });
    }
    if (firstPictures.valid()) {
        cache_.adopt(firstPictures.get());
    }
    if (!waiting_) {
        // The mouse is given 5 ms before the first download. The first frame is painted ahead
        // meanwhile (the fonts' first use alone takes about that long), not at the show.
        if (std::exchange(paintAheadPending_, false)) {
            paintAhead();
        }
        std::this_thread::sleep_until(foundAt + 5ms);
        downloadSettings();
    }
    // The tray host and the system bus are each a few round trips away: a window about to be
    // shown adds its icon and watches for standby after its first frame.
    if (env_.preloadFirstFrame && !waiting_) {
        afterFirstFrame_ = true;
    } else {
        addTrayIcon();
        if (env_.watchResume) {
            watchResume();
        }
    }
    initialised_ = true;
    if (restorePending_) {
        restoreWindow();
    }
    return true;
}

void MainWindow::finishStart() {
    if (!std::exchange(afterFirstFrame_, false) || ended()) {
        return;
    }
    addTrayIcon(); // none if the window went to the tray meanwhile and added it
    if (env_.watchResume) {
        watchResume();
    }
}

void MainWindow::watchResume() {
    // Resume from standby. The sender is not named, so that the notice is also seen from a test
    // bus where nothing owns logind's name.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        bus.connect(QString(), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"),
                    QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    } else {
        qCDebug(lcWindow) << "no system bus: the settings are not resent after standby";
    }
}

void MainWindow::onPrepareForSleep(bool sleeping) {
    if (!sleeping && !ended()) {
        downloadSettings();
    }
}

bool MainWindow::loadLayouts() {
    bool missing = false;
    ui::LayoutReporter reporter;
    reporter.missingFile = [&missing](const fs::path& file) {
        qCWarning(ui::lcSkin, "layout file not found: %s", file.c_str());
        missing = true;
    };
    reporter.malformedValue = [this](const fs::path&, const std::string&, int) {
        message(QString::fromUtf8(ui::kMalformedLayoutMessage));
    };
    const fs::path& dir = env_.paths.skinDir;
    using Loader = bool (*)(const fs::path&, int, ui::SkinLayout&, const ui::LayoutReporter&);
    for (Loader load : {Loader(ui::loadMainLayout), Loader(ui::loadColorLayout),
                        Loader(ui::loadAdvancedLayout), Loader(ui::loadWarningLayout)}) {
        load(dir, model_.language, layout_, reporter);
        if (missing) {
            message(QString::fromUtf8(ui::kMissingLayoutMessage));
            exitProgram(EndReason::MissingLayout);
            return false;
        }
    }
    return true;
}

void MainWindow::reportMacroFileProblem(const service::FileProblem& problem) {
    // A folder or an unreadable file at the path is not "not found": name the real trouble, so
    // that the user does not go looking for a file that is there.
    if (problem.kind != service::FileProblem::Kind::Missing) {
        message(QString::fromStdString(problem.reason)); // also goes to standard error
        return;
    }
    qCWarning(lcWindow, "macro file not found: %s", problem.file.c_str());
    message(QString::fromUtf8(ui::kMissingLayoutMessage));
}

void MainWindow::loadMacroTables(bool fixedToo) {
    // A file that cannot be read leaves its table empty, as a missing one does.
    for (const service::FileProblem& problem :
         service::loadMacros(env_.paths, model_.language, macros_, fixedToo)) {
        reportMacroFileProblem(problem);
    }
}

void MainWindow::loadMenus() {
    contextMenu_.load(ui::contextMenuResource(model_.language));
    trayMenu_.load(ui::trayMenuResource(model_.language));
    tray_->setMenu(trayMenu_.popup());
}

void MainWindow::publishButtonSettings() {
    buttonModel_.set(model_.settings, model_.curConfig);
}

void MainWindow::downloadSettings() {
    if (!session_ || ended()) {
        return;
    }
    const bool profile = model_.curConfig >= 1 && model_.curConfig <= kProfileCount;
    std::string error;
    // One of the five profiles is stored first, merged with what the file holds now; then only
    // sent. A number outside them names no profile to merge with: the download saves as it is.
    bool saved = profile && storeProfile(true, &error);
    const auto download = session_->download(
        model_.settings, model_.curConfig, [this] { update(); }, !profile);
    if (!profile) {
        saved = download.saved;
        error = download.error;
    }
    model_.dpiCode = download.state.dpiCode;
    model_.ledStatusApplied = download.state.ledStatusApplied;
    if (!saved) {
        qCWarning(lcWindow, "the settings were sent but not saved: %s", error.c_str());
    }
    // The menus keep an edited profile within the rules; one loaded or imported broken is sent
    // as the file holds it, and said so here.
    if (const auto problems = profileProblems(model_.settings); !problems.empty()) {
        qCWarning(lcWindow, "the profile sent has problems: %s", joinProblems(problems).c_str());
    }
    publishButtonSettings();
    emit stateChanged();
}

bool MainWindow::storeProfile(bool applied, std::string* error) {
    const int profile = model_.curConfig;
    MouseSettings merged;
    const bool written = ini::update(
        env_.paths.configPath(),
        [&](const ini::Snapshot& current, ini::Edits& edits, std::string*) {
            MouseSettings onFile;
            loadConfiguration(current, profile, false, model_.language, onFile);
            merged = model_.settings;
            // Without the profile as last read, every key counts as edited.
            for (const SettingKey& key : settingKeys()) {
                if (storedProfile_ == profile && key.get(model_.settings) == key.get(stored_)) {
                    key.set(merged, key.get(onFile));
                }
            }
            edits = applied ? appliedEdits(profile, merged)
                            : ini::Edits{configurationEdit(profile, merged)};
            return true;
        },
        error);
    if (written) {
        model_.settings = merged;
        rememberStored(merged);
        publishButtonSettings();
        update();
    }
    return written;
}

void MainWindow::rememberStoredProfile() {
    rememberStored(
        service::loadProfile(env_.paths.configPath(), model_.curConfig, model_.language));
}

void MainWindow::rememberStored(const MouseSettings& settings) {
    stored_ = settings;
    storedProfile_ = model_.curConfig;
}

void MainWindow::addTrayIcon() {
    QString tip = ui::windowTitle(model_.language);
    if (waiting_) {
        tip += model_.language == 0 ? QStringLiteral("（鼠标未连接）")
                                    : QStringLiteral(" (mouse not connected)");
    }
    tray_->add(tip, trayMenu_.popup());
}

void MainWindow::refreshTrayTip() {
    // An icon keeps the tip it was added with: a change of the mouse's presence adds it again.
    if (tray_->present()) {
        tray_->remove();
        addTrayIcon();
    }
}

void MainWindow::removeTrayIcon() {
    tray_->remove();
}

void MainWindow::hideToTray() {
    addTrayIcon();
    if (!trayAvailable()) {
        // A desktop without a notification area would leave a hidden window out of reach:
        // minimise it instead, so the taskbar still brings it back.
        qCDebug(lcWindow) << "no notification area: the window is minimised, not hidden";
        showMinimized();
        return;
    }
    if (isVisible() && !isMinimized()) {
        hiddenAt_ = pos();
    }
    hide();
    stopPreview();
    trayRelease_->windowHidden();
}

void MainWindow::decodeHoverPictures() {
    if (hoverDecode_.valid() || !cache_.enabled()) {
        return;
    }
    hoverDecode_ =
        decodeAhead(ui::hoverPictures(model_.pointer.curPage), ui::ImageCache::Threads::One);
}

std::future<std::vector<ui::ImageCache::Decoded>>
MainWindow::decodeAhead(const std::vector<const char*>& names, ui::ImageCache::Threads threads) {
    std::vector<fs::path> files;
    for (const char* name : names) {
        if (!cache_.holds(composer_.skinDir() / name, composer_.scale())) {
            files.push_back(composer_.skinDir() / name);
        }
    }
    if (files.empty()) {
        return {};
    }
    return std::async(std::launch::async, [files, threads, scale = composer_.scale(),
                                           wide = ui::widePictures(model_.pointer.curPage)] {
        return ui::ImageCache::decodeAll(files, scale, threads, wide);
    });
}

void MainWindow::adoptHoverPictures(bool wait) {
    using namespace std::chrono_literals;
    if (hoverDecode_.valid() && (wait || hoverDecode_.wait_for(0s) == std::future_status::ready)) {
        cache_.adopt(hoverDecode_.get());
    }
}

void MainWindow::loadShape() {
    const fs::path mask = env_.paths.skinDir / "main_mask.jpg";
    shape_ = ui::buildWindowShape(cache_.load(mask, composer_.scale()), layout_);
    if (!shape_.fromMask) {
        qCWarning(ui::lcSkin, "%s is missing or unreadable; the window is rectangular",
                  mask.c_str());
    }
    // The mask is read once: the region is all that is kept of it.
    cache_.forget(mask);
    setFixedSize(shape_.size);
    applyWindowShape(*this, shape_);
}

void MainWindow::followScreenScale() {
    const int scale = ui::pictureScale(devicePixelRatioF());
    if (!initialised_ || scale == composer_.scale()) {
        return;
    }
    qCInfo(lcWindow, "the screen's scale changed: the window shows the %dx pictures", scale);
    composer_.setScale(scale);
    if (hoverDecode_.valid()) {
        hoverDecode_.get(); // of the other scale
    }
    cache_.clear(); // the other scale's pictures
    loadShape();
    if (isVisible()) {
        preparePictures();
    }
    update();
}

bool MainWindow::event(QEvent* event) {
    // Moved to a screen of another scale (or the screen's scale changed): the pictures and the
    // shape of that scale.
    if (event->type() == QEvent::ScreenChangeInternal) {
        // The preview's child window is in device pixels of the old scale; the window paints
        // the preview until the next frame decides again.
        if (previewWindow_) {
            previewWindow_.reset();
            update(layout_.colorLayout[ui::colour_entry::kPreview].rect());
        }
        previewApartRefused_ = false; // another screen may have another visual
        followScreenScale();
    }
    return QWidget::event(event);
}

void MainWindow::preparePictures() {
    auto decoded =
        decodeAhead(ui::framePictures(model_.pointer.curPage), ui::ImageCache::Threads::Each);
    // Meanwhile the backing store, shrunk in the tray, is sized again and its new pages touched
    // here, so that painting ahead finds them ready. Not on a window on screen, which would
    // show the store's black until its next paint if an expose came first.
    if (QBackingStore* store = initialised_ && !isVisible() ? sizedStore() : nullptr) {
        const QRect whole(QPoint(0, 0), shape_.size);
        store->beginPaint(QRegion(whole));
        if (QPaintDevice* device = store->paintDevice()) {
            QPainter(device).fillRect(whole, Qt::black);
        }
        store->endPaint();
    }
    if (decoded.valid()) {
        cache_.adopt(decoded.get());
    }
}

void MainWindow::releasePictures() {
    if (isVisible() && !isMinimized()) {
        return; // shown again by a path that did not call the release off
    }
    if (hoverDecode_.valid()) {
        hoverDecode_.get(); // decoded for nothing
    }
    cache_.clear();
    // The window's off-screen copy (window-sized, shared with the X server) shrinks to a pixel;
    // the next paint sizes it to the window again.
    if (QBackingStore* store = backingStore()) {
        store->resize(QSize(1, 1));
    }
    releaseFilePages();
}

bool MainWindow::trayAvailable() const {
    return env_.trayAvailable ? env_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::restoreWindow() {
    // A second start during start-up (e.g. while the plug-in message waits) shows nothing
    // early; the window comes when start-up has succeeded.
    if (!initialised_) {
        restorePending_ = true;
        return;
    }
    if (ended()) {
        return;
    }
    // A window manager places a window mapped again as if it were new unless the window names
    // its position: moving it there asks for exactly the place it was hidden from.
    if (hiddenAt_ && isHidden()) {
        move(*hiddenAt_);
        // A move to where the widget already is does not reach the window; this always does.
        if (QWindow* handle = windowHandle()) {
            handle->setPosition(*hiddenAt_);
        }
    }
    if (isHidden()) {
        frameTimer_.shown("restore");
    }
    if (trayRelease_->windowShown() || (!firstFramePainted_ && !paintAheadPending_)) {
        // Released in the tray, or never shown (started hidden): decoded and painted before the
        // window maps, so that it comes with its frame.
        preparePictures();
        paintAheadPending_ = true;
    }
    showNormal();
    raise();
    activateWindow();
    startLedPreview();
}

void MainWindow::exitProgram(EndReason reason) {
    if (ended()) {
        return;
    }
    endReason_ = reason;
    stopPreview();
    macroPage_->stopRecording();
    removeTrayIcon();
    hotplugNotifier_.reset();
    if (session_) {
        session_->exitPath();
    }
    hide();
    const bool normal = reason == EndReason::Exit || reason == EndReason::MouseRemoved;
    emit programEnded(normal ? 0 : 1);
}

void MainWindow::onMenuCommand(int id) {
    switch (id) {
    case ui::kCmdShowWindowEn:
    case ui::kCmdShowWindowCn:
        restoreWindow();
        break;
    case ui::kCmdExitEn:
    case ui::kCmdExitCn:
        exitProgram(EndReason::Exit);
        break;
    default:
        // The event list's context menu.
        macroPage_->contextCommand(id);
        break;
    }
}

void MainWindow::switchLanguage(int language) {
    model_.language = language == 0 ? 0 : 1;
    std::string error;
    if (!writeLanguage(env_.paths.configPath(), model_.language, &error)) {
        qCWarning(lcWindow, "cannot save the language: %s", error.c_str());
    }
    showLanguage();
    emit stateChanged();
}

void MainWindow::showLanguage() {
    // Keys recorded so far belong to the table the switch discards.
    macroPage_->stopRecording();
    composer_.setSkinDir(env_.paths.skinDir);
    if (!loadLayouts()) {
        return;
    }
    loadMacroTables(false);
    if (model_.pointer.curPage == ui::kAdvancedPage) {
        refillMacroList();
    }
    update();
    loadMenus();
    applyTitle();
    macroPage_->setControlsFont(ui::captionFont(model_.language));
}

QImage MainWindow::composeFrame() {
    return composer_.compose(model_, layout_, shape_.size);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    if (hooks_.beforePaint) {
        hooks_.beforePaint();
    }
    // Every edit of the model shows on screen at once, so what is painted is what the button
    // threads act on, a choice in the function menu included.
    publishButtonSettings();
    pendingPaint_ = QRegion(); // whatever was asked for is painted now or by a paint to come
    // Only the part asked for is composed, straight into the backing store: a hover or a preview
    // frame is a few entries, and the rest of the store is what the screen shows already.
    adoptHoverPictures(ui::hotEntry(model_) != ui::kNoEntry); // over pictures are for hovers
    QPainter painter(this);
    composer_.composeOnto(painter, event->region(), model_, layout_, shape_.size);
    painter.end();
    // A paint over the preview's rectangle (another page, a whole repaint after a change) has
    // drawn there what the screen is to show: the X server's preview window goes, and the
    // next preview frame makes it again with pictures of what is current then.
    if (previewWindow_ &&
        event->region().intersects(layout_.colorLayout[ui::colour_entry::kPreview].rect())) {
        previewWindow_.reset();
    }
    decodeHoverPictures();
    frameTimer_.painted();
    if (afterFirstFrame_) {
        QTimer::singleShot(0, this, [this] { finishStart(); });
    }
    if (!firstFramePainted_) {
        firstFramePainted_ = true;
        if (qEnvironmentVariableIsSet("TORVEX_EXIT_AFTER_FIRST_FRAME")) {
            // For the start-up benchmark: the first frame is on the screen.
            qCInfo(lcWindow, "first frame");
            QMetaObject::invokeMethod(
                this, [this] { exitProgram(EndReason::Exit); }, Qt::QueuedConnection);
        }
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    if (std::exchange(paintAheadPending_, false) && initialised_) {
        paintAhead();
    }
    frameTimer_.shown("show"); // the map comes after this event
    QWidget::showEvent(event);
}

void MainWindow::paintAhead() {
    // The store's pages are new after start-up and after a release in the tray; written here,
    // before the map, they cost nothing between the map and the first frame.
    QBackingStore* store = sizedStore();
    if (store == nullptr) {
        return;
    }
    // Qt would only show the store on the map; the first paint must still draw the child
    // controls of the macro page over this, so the whole window is painted again (quickly).
    update();
    const QRect whole(QPoint(0, 0), shape_.size);
    store->beginPaint(QRegion(whole));
    if (!storePages_.valid()) {
        // With Qt's scaling on, the store has no paint device before a paint begins; mapped from
        // now on, the pages still come faster than the paint writes them.
        mapStorePages();
    }
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        composer_.composeOnto(painter, QRegion(whole), model_, layout_, shape_.size);
    }
    store->endPaint();
    if (storePages_.valid()) {
        storePages_.get();
    }
}

void MainWindow::mapStorePages() {
    // The store's pages are new: mapped on another core meanwhile, the paint ahead writes them
    // without a fault each (several milliseconds of the first frame on a virtual machine).
    // X's store holds one image from its resize on. Asked for its paint device before a paint
    // began, Wayland's left the window without its first frame.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    QBackingStore* store = backingStore();
    QPaintDevice* device = store != nullptr ? store->paintDevice() : nullptr;
    if (device != nullptr && device->devType() == QInternal::Image) {
        const auto* image = static_cast<const QImage*>(device);
        storePages_ =
            mapPagesAhead(image->constBits(), static_cast<std::size_t>(image->sizeInBytes()));
    }
}

QBackingStore* MainWindow::sizedStore() {
    QBackingStore* store = backingStore();
    if (store != nullptr) {
        store->resize(shape_.size);
        flushWindowSystem(); // the X server makes its window-sized pixmap meanwhile
    }
    return store;
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    dispatcher_.move(event->position().toPoint());
}

void MainWindow::enterEvent(QEnterEvent* event) {
    // The pointer came in, or the window appeared under it (a restore). No move comes until the
    // pointer moves, and Qt drops a move to where it last saw the pointer, so a click right after
    // a restore would find the entries under it not hot: they are found here.
    if (!dragging_) {
        dispatcher_.move(event->position().toPoint());
    }
    QWidget::enterEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dispatcher_.press(event->position().toPoint());
    publishButtonSettings();
    emit stateChanged();
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    dispatcher_.release(event->position().toPoint());
    publishButtonSettings();
    emit stateChanged();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (ended()) {
        event->accept();
        return;
    }
    event->ignore();
    hideToTray();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The window's system menu with the about entry, on the skin itself; the macro page's
    // controls have menus of their own.
    if (childAt(event->pos()) != nullptr) {
        event->ignore();
        return;
    }
    QMenu menu(this);
    menu.addSeparator();
    QAction* about = menu.addAction(QStringLiteral("&About QAV_VUvuvu..."));
    if (menu.exec(event->globalPos()) == about) {
        showAbout();
    }
}

void MainWindow::showAbout() {
    QMessageBox::about(this, QStringLiteral("About torvex"),
                       QStringLiteral("torvex %1\nConfiguration program for the TORVEX V3 gaming "
                                      "mouse.")
                           .arg(QStringLiteral(TORVEX_VERSION)));
}

void MainWindow::scheduleRepaint() {
    update();
    pendingPaint_ = rect();
}

void MainWindow::repaintPreview() {
    // A preview frame changes the mouse picture and nothing else. The frame a start shows is
    // painted with the page (it may come with a show).
    if (std::exchange(previewStarting_, false) || !showPreviewApart()) {
        update(layout_.colorLayout[ui::colour_entry::kPreview].rect());
    }
}

bool MainWindow::showPreviewApart() {
    if (!previewWindow_) {
        // Only where the X server can show the window's own device pixels: the pictures' scale
        // is the screen's, and nothing else of the page is drawn in the preview's rectangle.
        if (previewApartRefused_ || !isVisible() || isMinimized() ||
            model_.pointer.curPage != ui::kColourPage || devicePixelRatioF() != composer_.scale() ||
            !ui::previewStandsAlone(layout_)) {
            return false;
        }
        const QRect area = layout_.colorLayout[ui::colour_entry::kPreview].rect();
        previewWindow_ = PreviewWindow::create(
            *this, QRect(area.topLeft() * composer_.scale(), area.size() * composer_.scale()));
        if (!previewWindow_) {
            previewApartRefused_ = true; // not X, or a visual of another kind: asked once
            return false;
        }
    }
    // The picture follows from the preview's state alone.
    if (!previewWindow_->show(ui::previewPictureKey(model_.preview), [this] {
            return composer_.composePreview(model_, layout_, shape_.size);
        })) {
        previewWindow_.reset();
        return false;
    }
    return true;
}

void MainWindow::stopPreview() {
    animator_->stop(); // a hidden or minimised window does no work for the preview
    previewWindow_.reset();
}

void MainWindow::scheduleHoverRepaint(const QRegion& region) {
    // The macro page's controls stay out, as in scheduleAdvancedRepaint.
    const QRegion area = model_.pointer.curPage == ui::kAdvancedPage
                             ? region & shape_.advancedPaintRegion
                             : region & rect();
    update(area);
    pendingPaint_ += area;
}

void MainWindow::scheduleAdvancedRepaint() {
    update(shape_.advancedPaintRegion);
    pendingPaint_ += shape_.advancedPaintRegion;
}

void MainWindow::paintNow() {
    // Only what was asked for: the macro page's region leaves out its list and edit controls,
    // which would otherwise repaint on every hover.
    const QRegion region = pendingPaint_.isEmpty() ? QRegion(rect()) : pendingPaint_;
    pendingPaint_ = QRegion();
    if (isVisible() && !region.isEmpty()) {
        QWidget::repaint(region);
    }
}

void MainWindow::moveWindow(QPoint pressPosition) {
    ++moveRequests_;
    QWindow* w = windowHandle();
    if (w != nullptr && w->startSystemMove()) {
        return;
    }
    // Without a window manager that moves windows for us, follow the pointer ourselves until
    // the button is released.
    dragging_ = true;
    dragOffset_ = pressPosition;
}

void MainWindow::minimise() {
    showMinimized();
}

QPoint MainWindow::windowTopLeft() const {
    return geometry().topLeft();
}

void MainWindow::saveProfile() {
    // Only the five profiles are saved; a number read from the file outside 1..5 would name a
    // section that is not a profile (6 is the applied copy, 7 the exchange section).
    if (model_.curConfig < 1 || model_.curConfig > kProfileCount) {
        qCDebug(lcWindow) << "profile" << model_.curConfig
                          << "is not one of 1 to 5: the settings are not saved";
        return;
    }
    std::string error;
    if (!storeProfile(false, &error)) {
        qCWarning(lcWindow, "cannot save the profile: %s", error.c_str());
    }
}

void MainWindow::saveDpiAndHide() {
    const fs::path configPath = env_.paths.configPath();
    saveDpiLevel(configPath, kAppliedConfigNumber, model_.settings.dpiLevel);
    loadConfiguration(configPath, kAppliedConfigNumber, false, model_.language, model_.settings);
    // The model is now the applied copy; where it differs from the profile's section, a save
    // writes it there, as before.
    rememberStoredProfile();
    publishButtonSettings();
    hideToTray();
}

void MainWindow::loadProfile() {
    model_.settings =
        service::loadProfile(env_.paths.configPath(), model_.curConfig, model_.language);
    rememberStored(model_.settings);
    publishButtonSettings();
}

namespace {

QString askOpen(QWidget* parent, const fs::path& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, {}, QString::fromStdString(folder.string()),
                                        filter);
}

// A save dialog with a default suffix; it asks before overwriting.
QString askSave(QWidget* parent, const fs::path& folder, const QString& filter,
                const QString& suffix) {
    QFileDialog dialog(parent, {}, QString::fromStdString(folder.string()), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front();
}

const QString kConfigFilter = QStringLiteral("All Files(*.ini) (*.ini)");
const QString kMacroFilter = QStringLiteral("All Files(*.dat) (*.dat)");

} // namespace

void MainWindow::importConfiguration() {
    const QString file = askOpen(this, env_.paths.appDir, kConfigFilter);
    if (!file.isEmpty()) {
        importConfigurationFrom(file.toStdString());
    }
}

bool MainWindow::importConfigurationFrom(const fs::path& file) {
    const service::ProfileImport read = service::readExchangeFile(file);
    if (read.fileProblem) {
        qCWarning(lcWindow, "%s; nothing imported",
                  read.fileProblem->kind == service::FileProblem::Kind::Missing
                      ? (file.string() + " does not exist").c_str()
                      : read.fileProblem->reason.c_str());
        return false;
    }
    // A file without the exchange section would import as all zeros: no left click on any
    // button once applied. Such a file is refused and the settings stay as they are.
    if (read.noSettings) {
        qCWarning(lcWindow, "%s has no [%s] section; nothing imported", file.c_str(),
                  service::exchangeSectionName().c_str());
        return false;
    }
    // The profile is taken as the file holds it; what is wrong with it is the user's to mend.
    model_.settings = read.settings;
    publishButtonSettings();
    update();
    if (!read.problems.empty()) {
        message(importProblemsMessage(read.problems, model_.language));
    }
    return true;
}

void MainWindow::exportConfiguration() {
    const QString file = askSave(this, env_.paths.appDir, kConfigFilter, QStringLiteral("ini"));
    std::string error;
    if (!file.isEmpty() &&
        !service::writeExchangeFile(file.toStdString(), model_.settings, &error)) {
        qCWarning(lcWindow, "cannot export: %s", error.c_str());
    }
}

bool MainWindow::importMacrosFrom(const fs::path& file) {
    // An unreadable file would import as no macros at all: refused like a missing one. The set
    // read is shown, and saved only when the user saves.
    service::MacroRead read = service::readMacros(file);
    if (read.fileProblem) {
        reportMacroFileProblem(*read.fileProblem);
        return false;
    }
    {
        std::lock_guard lock(macros_.mutex);
        macros_.macroTable = std::move(read.table);
    }
    refillMacroList();
    update();
    return true;
}

bool MainWindow::exportMacrosTo(const fs::path& file) {
    std::string error;
    if (!service::exportMacros(file, macros_.macroTable, &error)) {
        qCWarning(lcWindow, "cannot export the macros: %s", error.c_str());
        return false;
    }
    return true;
}

void MainWindow::restoreDefaults() {
    const service::FactoryReset reset = resetToFactory();
    if (!reset.settingsRestored) {
        qCWarning(lcWindow, "cannot restore the factory profiles: %s", reset.settingsError.c_str());
    }
    // A missing or unreadable factory file leaves the user's macros as they are.
    if (reset.macroProblem) {
        reportMacroFileProblem(*reset.macroProblem);
    }
    if (reset.macros == FactoryMacroRestore::SaveFailed) {
        qCWarning(lcWindow, "cannot save the factory macros: %s", reset.macroError.c_str());
    }
}

service::FactoryReset MainWindow::resetToFactory() {
    MacroTable table = macros_.macroTable;
    service::FactoryReset reset = service::restoreFactory(env_.paths, model_.curConfig,
                                                          model_.language, model_.settings, table);
    if (reset.settingsRestored) {
        rememberStored(model_.settings); // the reset wrote it
    }
    if (reset.settingsRestored && reset.macros != FactoryMacroRestore::FactoryFileMissing) {
        std::lock_guard lock(macros_.mutex);
        macros_.macroTable = table;
    }
    if (model_.pointer.curPage == ui::kAdvancedPage) {
        refillMacroList();
        update();
    }
    publishButtonSettings();
    downloadSettings();
    return reset;
}

bool MainWindow::mouseConnected() const {
    return session_ && !waiting_ && !ended() && session_->link().deviceFound();
}

void MainWindow::selectProfile(int profile) {
    model_.curConfig = profile;
    loadProfile();
    update();
    emit stateChanged();
}

void MainWindow::takeStoredKeys(int profile, std::span<const service::Assignment> keys) {
    if (profile != model_.curConfig) {
        return; // read from the file when its button is pressed
    }
    for (const auto& [name, value] : keys) {
        if (const SettingKey* key = findSettingKey(name)) {
            key->set(model_.settings, value);
            if (storedProfile_ == profile) {
                key->set(stored_, value);
            }
        }
    }
    publishButtonSettings();
    update();
    emit stateChanged();
}

void MainWindow::takeStoredProfile(int profile, const MouseSettings& settings) {
    if (profile != model_.curConfig) {
        return;
    }
    model_.settings = settings;
    rememberStored(settings);
    publishButtonSettings();
    update();
    emit stateChanged();
}

std::vector<service::FileProblem> MainWindow::reloadFiles() {
    const fs::path configPath = env_.paths.configPath();
    const ini::Snapshot file = ini::readFile(configPath);
    macroPage_->stopRecording(); // its keys would go into a table about to be replaced
    model_.curConfig = readCurConfig(file);
    const int language = readLanguage(file) == 0 ? 0 : 1;
    loadConfiguration(file, model_.curConfig, false, language, model_.settings);
    rememberStored(model_.settings);
    if (language != model_.language) {
        model_.language = language;
        showLanguage();
    }
    auto problems = service::loadMacros(env_.paths, model_.language, macros_, true);
    if (model_.pointer.curPage == ui::kAdvancedPage) {
        refillMacroList();
    }
    publishButtonSettings();
    update();
    downloadSettings();
    return problems;
}

void MainWindow::takeMacros(const MacroTable& table) {
    macroPage_->stopRecording();
    {
        std::lock_guard lock(macros_.mutex);
        macros_.macroTable = table;
    }
    if (model_.pointer.curPage == ui::kAdvancedPage) {
        refillMacroList();
    }
    update();
}

void MainWindow::openWebSite() {
    // The user guide of the window's language stands in for the maker's site. When no program
    // takes it, the user still learns where it is.
    const std::vector<fs::path> folders =
        env_.guideFolders.empty()
            ? userGuideFolders(QCoreApplication::applicationDirPath().toStdString())
            : env_.guideFolders;
    const int language = model_.language;
    const auto page = findUserGuide(language, folders);
    if (!page) {
        message(guideMissingMessage(language, folders.front() / userGuidePage(language)));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page->string())))) {
        message(guideNotOpenedMessage(language, *page));
    }
}

int MainWindow::showWarning() {
    return hooks_.showWarning ? hooks_.showWarning() : 1;
}

void MainWindow::openFunctionMenu() {
    if (hooks_.openFunctionMenu) {
        hooks_.openFunctionMenu();
    }
}

void MainWindow::closeFunctionMenu() {
    if (hooks_.closeFunctionMenu) {
        hooks_.closeFunctionMenu();
    }
}

void MainWindow::createMacroControls() {
    macroPage_->createControls(layout_, ui::captionFont(model_.language));
}

void MainWindow::destroyMacroControls() {
    macroPage_->destroyControls();
}

bool MainWindow::macroControlsPresent() const {
    return macroPage_->controlsPresent();
}

QWidget* MainWindow::macroControl(int controlId) const {
    return macroPage_->control(controlId);
}

void MainWindow::refillMacroList() {
    if (hooks_.refillMacroList) {
        hooks_.refillMacroList();
        return;
    }
    macroPage_->refill();
}

void MainWindow::macroCommand(ui::MacroCommand command) {
    if (command == ui::MacroCommand::Import) {
        const QString file = askOpen(this, env_.paths.appDir, kMacroFilter);
        if (!file.isEmpty()) {
            importMacrosFrom(file.toStdString());
        }
    } else if (command == ui::MacroCommand::Export) {
        const QString file = askSave(this, env_.paths.appDir, kMacroFilter, QStringLiteral("dat"));
        if (!file.isEmpty()) {
            exportMacrosTo(file.toStdString());
        }
    } else if (hooks_.macroCommand) {
        hooks_.macroCommand(command);
    } else {
        macroPage_->command(command);
    }
}

void MainWindow::startLedPreview() {
    // Only a window the user can see runs the preview, and only on its page.
    if (isVisible() && !isMinimized() && model_.pointer.curPage == ui::kColourPage) {
        previewStarting_ = true;
        animator_->start();
        previewStarting_ = false;
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !animator_ || ended()) {
        return;
    }
    // A minimised window does no work for the preview either; brought back from the taskbar
    // (not through restoreWindow), it starts again.
    if (isMinimized()) {
        stopPreview();
    } else {
        startLedPreview();
    }
}

} // namespace torvex::app
