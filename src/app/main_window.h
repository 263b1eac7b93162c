// The main window: a frameless, shaped, skinned top-level window that shows the three pages,
// takes the pointer input, hides to the tray and ends the program through exitProgram.
#pragma once

#include "app/frame_timer.h"
#include "common/paths.h"
#include "device/runtime/mouse_session.h"
#include "macro/macro_record.h"
#include "service/button_functions.h"
#include "service/factory_reset.h"
#include "service/file_problem.h"
#include "service/profiles.h"
#include "ui/popups/owner_drawn_menu.h"
#include "ui/popups/tray_icon.h"
#include "ui/skin/dpi_colour.h"
#include "ui/skin/page_composer.h"
#include "ui/skin/pointer_dispatch.h"
#include "ui/skin/skin_images.h"
#include "ui/skin/skin_layout.h"
#include "ui/skin/ui_model.h"

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QBackingStore;
class QSocketNotifier;

namespace torvex::app {

class MacroPage;
class PreviewWindow;
class TrayRelease;

// What the window runs on, given by the application (or by a test).
struct WindowEnvironment {
    AppPaths paths;
    device::HidBackend* backend = nullptr;       // not owned
    desktop::PointerSettings* pointer = nullptr; // not owned
    // Shows a message box with the application name as caption and one OK button, and waits.
    std::function<void(const QString& text)> message;
    // Runs the colour preview; null gives a timer of the event loop.
    std::unique_ptr<ui::AnimatorScheduler> scheduler;
    // Whether the desktop shows tray icons; null asks Qt.
    std::function<bool()> trayAvailable;
    // Listen on the system bus for the resume from standby.
    bool watchResume = true;
    // Started to sit in the tray: no mouse at start, or a removal, is waited out there (the
    // settings go out when it arrives) instead of ending the program.
    bool waitForMouse = false;
    // Decode the first page's pictures during start-up (on other threads while the rest of
    // start-up runs), so the first frame is ready when the window is mapped. Off for a start in
    // the tray, which shows nothing.
    bool preloadFirstFrame = true;
    // Where the Website entry looks for the user guide, best first; empty: beside this program,
    // then where the install prefix puts it.
    std::vector<std::filesystem::path> guideFolders;
    // The icon's pictures, read from paths.skinDir while Qt started; when not given, read in the
    // constructor.
    std::future<std::vector<QImage>> iconPictures;
};

// Hooks for the popup windows that are built separately (function menu, warning window, the
// macro page's commands other than import and export). Unset hooks do nothing; an unset warning
// answers "go on".
struct PopupHooks {
    std::function<int()> showWarning;
    std::function<void()> openFunctionMenu;
    std::function<void()> closeFunctionMenu;
    std::function<void(ui::MacroCommand)> macroCommand;
    std::function<void()> refillMacroList;
    // Runs first in every paint (the submenu's choice closes the function menu there).
    std::function<void()> beforePaint;
};

// How the program ended.
enum class EndReason { None, Exit, NoMouse, MissingLayout, MouseRemoved };

class MainWindow : public QWidget, private ui::WindowActions {
    Q_OBJECT
public:
    explicit MainWindow(WindowEnvironment env);
    ~MainWindow() override;

    // The start-up sequence. False when the program ended during it (no mouse, missing layout
    // file); the window has then run the exit steps.
    bool initialise();

    void hideToTray() override;
    bool trayAvailable() const;
    void restoreWindow();
    void exitProgram(EndReason reason = EndReason::Exit);
    void switchLanguage(int language) override;
    void addTrayIcon();
    void removeTrayIcon();
    // The tip says whether the mouse is connected (only while it is waited for).
    void refreshTrayTip();
    // A menu command of either language's tray menu.
    void onMenuCommand(int id);
    // The full settings download (Apply, resume from standby).
    void downloadSettings() override;
    // What the file dialogs of the import and export entries lead to; false when nothing was
    // taken or written.
    bool importConfigurationFrom(const std::filesystem::path& file);
    bool importMacrosFrom(const std::filesystem::path& file);
    bool exportMacrosTo(const std::filesystem::path& file);

    bool ended() const { return endReason_ != EndReason::None; }
    EndReason endReason() const { return endReason_; }
    const ui::UiModel& model() const { return model_; }
    ui::UiModel& model() { return model_; }
    const ui::SkinLayout& layout() const { return layout_; }
    const ui::WindowShape& shape() const { return shape_; }
    MacroTables& macros() { return macros_; }
    ui::TrayIcon& trayIcon() { return *tray_; }
    ui::OwnerDrawnMenu& trayMenu() { return trayMenu_; }
    ui::OwnerDrawnMenu& contextMenu() { return contextMenu_; }
    ui::ImageCache& imageCache() { return cache_; }
    TrayRelease& trayRelease() { return *trayRelease_; }
    ui::LedPreviewAnimator& animator() { return *animator_; }
    device::MouseSession* session() { return session_.get(); }
    PopupHooks& popupHooks() { return hooks_; }
    // The frame a paint shows now.
    QImage composeFrame();
    int moveRequests() const { return moveRequests_; }
    bool macroControlsPresent() const;
    QWidget* macroControl(int controlId) const;
    MacroPage& macroPage() { return *macroPage_; }
    const AppPaths& paths() const { return env_.paths; }

    // What other programs ask for while this window drives the mouse. None shows a message box:
    // the caller is told instead.
    bool mouseConnected() const;
    // The profile buttons: `profile` becomes current and is read from the file.
    void selectProfile(int profile);
    // Keys of `profile` already stored in config.ini by someone else: the model takes them when
    // the profile is the one shown (edits of other keys stay), so no save of ours undoes them.
    void takeStoredKeys(int profile, std::span<const service::Assignment> keys);
    void takeStoredProfile(int profile, const MouseSettings& settings);
    // Restore defaults without its message boxes.
    service::FactoryReset resetToFactory();
    // Reads config.ini and the macro files again and sends the current profile; the macro files
    // that could not be used.
    std::vector<service::FileProblem> reloadFiles();
    // The user macros were replaced and saved elsewhere: the macro page shows them.
    void takeMacros(const MacroTable& table);
    // While set, a message box asked for opens once control is back in the event loop (a call
    // from the session bus must not wait in a nested loop).
    void setMessagesDeferred(bool deferred) { messagesDeferred_ = deferred; }

public slots:
    // logind's notice around standby; waking up (false) sends the whole configuration again.
    void onPrepareForSleep(bool sleeping);

signals:
    // The program ends: the application leaves its event loop with this status.
    void programEnded(int status);
    // The mouse's presence, the current profile, its DPI level or the language may have changed.
    void stateChanged();
    void mouseArrived();
    void mouseRemoved();
    // A DPI button of the mouse chose `level` (after the model took it).
    void dpiButtonPressed(int level);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // WindowActions
    void scheduleRepaint() override;
    void scheduleAdvancedRepaint() override;
    void scheduleHoverRepaint(const QRegion& region) override;
    void paintNow() override;
    void moveWindow(QPoint pressPosition) override;
    void minimise() override;
    QPoint windowTopLeft() const override;
    void saveProfile() override;
    void saveDpiAndHide() override;
    void loadProfile() override;
    void importConfiguration() override;
    void exportConfiguration() override;
    void restoreDefaults() override;
    void openWebSite() override;
    int showWarning() override;
    void openFunctionMenu() override;
    void closeFunctionMenu() override;
    void createMacroControls() override;
    void destroyMacroControls() override;
    void refillMacroList() override;
    void macroCommand(ui::MacroCommand command) override;
    void startLedPreview() override;

    void repaintPreview();
    // Shows the preview's current picture through the X server's child window (made when
    // needed); false where that cannot be done here and the window must paint it.
    bool showPreviewApart();
    void stopPreview();
    // A new session (its button threads running) over the backend; the old one, if any, has
    // gone through its exit path.
    void startSession();
    void onMouseRemoved();
    // After hotplug notices: sends the settings when the mouse waited for is here.
    void onMouseArrived();
    bool loadLayouts();
    void loadMacroTables(bool fixedToo);
    // Tells the user why a macro file could not be used (missing, a folder, unreadable).
    void reportMacroFileProblem(const service::FileProblem& problem);
    void loadMenus();
    // Decodes the pictures the current page's frame needs that are not held (in parallel).
    void preparePictures();
    // The hover pictures of the page shown, decoded on a thread after a paint that did not need
    // them; taken into the cache by a later paint (which waits for them only when it needs them).
    void decodeHoverPictures();
    // Those of the skin's pictures `names` the cache does not hold, decoded on a thread at the
    // composer's scale (held as the current page keeps them); no future when none is missing.
    std::future<std::vector<ui::ImageCache::Decoded>>
    decodeAhead(const std::vector<const char*>& names, ui::ImageCache::Threads threads);
    void adoptHoverPictures(bool wait);
    // The window's size and shape from the mask at the composer's scale.
    void loadShape();
    // Takes the pictures and the shape of the screen's scale when it is not the one shown.
    void followScreenScale();
    // Composes the whole page into the backing store before the window maps, so that its pages
    // are touched and the fonts loaded ahead of the first paint.
    void paintAhead();
    void mapStorePages();
    void finishStart();
    void watchResume();
    // The window's backing store at the window's size (null before it has one); a new size is
    // sent to the X server at once.
    QBackingStore* sizedStore();
    // The window is in the tray: its pictures and composed frames go until it is shown again.
    void releasePictures();
    // The interface of model_.language: layouts, macros, menus, title.
    void showLanguage();
    // Writes the profile shown into its section (and, with `applied`, as current and applied),
    // under one lock of the file: the keys edited here win, every other key takes what the file
    // holds now, so a change another program saved meanwhile survives. The model becomes what
    // was written.
    bool storeProfile(bool applied, std::string* error);
    // The profile shown as the file holds it now: what the next store compares edits against.
    void rememberStoredProfile();
    void rememberStored(const MouseSettings& settings);
    void publishButtonSettings();
    void applyTitle();
    void showAbout();
    void message(const QString& text);

    WindowEnvironment env_;
    PopupHooks hooks_;
    ui::UiModel model_;
    // The profile shown as last read from or written to config.ini: a field of the model that
    // differs from it is an edit of the user's.
    MouseSettings stored_;
    int storedProfile_ = 0; // the profile stored_ belongs to
    ui::SkinLayout layout_;
    ui::WindowShape shape_;
    ui::ImageCache cache_;
    ui::PageComposer composer_;
    ui::PointerDispatcher dispatcher_;
    MacroTables macros_;
    ui::OwnerDrawnMenu contextMenu_;
    ui::OwnerDrawnMenu trayMenu_;
    std::unique_ptr<ui::TrayIcon> tray_;
    std::unique_ptr<ui::AnimatorScheduler> scheduler_;
    std::unique_ptr<ui::LedPreviewAnimator> animator_;

    // What the button threads read of the model, copied after every change on this thread.
    service::ButtonModel buttonModel_;

    std::unique_ptr<device::HotplugMonitor> monitor_;
    std::unique_ptr<QSocketNotifier> hotplugNotifier_;
    std::unique_ptr<device::MouseSession> session_;

    std::unique_ptr<MacroPage> macroPage_;
    std::unique_ptr<TrayRelease> trayRelease_;
    std::unique_ptr<PreviewWindow> previewWindow_; // the preview shown by the X server
    bool previewStarting_ = false;     // the preview's first frame comes with the page's own paint
    bool previewApartRefused_ = false; // the X server cannot show the preview on this screen
    FrameTimer frameTimer_;

    EndReason endReason_ = EndReason::None;
    bool dragging_ = false; // moving the window by hand (no system move available)
    QPoint dragOffset_;
    std::optional<QPoint> hiddenAt_; // where the window was when it went to the tray
    bool initialised_ = false;       // initialise has succeeded
    bool restorePending_ = false;    // a second start asked for the window during start-up
    bool waiting_ = false;           // in the tray without a mouse (waitForMouse)
    bool firstFramePainted_ = false;
    std::future<std::vector<ui::ImageCache::Decoded>> hoverDecode_;
    bool paintAheadPending_ = false; // the next show paints the backing store before the map
    // Maps the backing store's new pages on another core before the paint ahead writes them.
    std::future<void> storePages_;
    // The tray icon and the standby watch come after the first frame (finishStart).
    bool afterFirstFrame_ = false;
    QRegion pendingPaint_; // asked for by the pointer dispatcher, painted by paintNow
    int moveRequests_ = 0;
    bool messagesDeferred_ = false;
};

} // namespace torvex::app
