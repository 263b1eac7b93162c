// Pointer input on the main window: hit tests over the layout tables, hover tracking, and what a
// press or a release does on each page.
#pragma once

#include "ui/skin/skin_layout.h"
#include "ui/skin/ui_model.h"

#include <QPoint>
#include <QRegion>
#include <span>

namespace torvex::ui {

// The first index 0..last whose entry contains the point, or 255.
int hitTest(QPoint point, std::span<const SkinEntry> table, int last);

enum class MacroCommand {
    // In the order of advanced_entry::kMacroCommands.
    Import,
    Export,
    NewMacro,
    DeleteMacro,
    ToggleRecording,
    SaveMacros,
    ToggleRepeat,
};

// What the dispatch asks of the window. Settings it changes itself in the model; everything
// that touches files, the mouse, windows or other parts goes through here.
class WindowActions {
public:
    virtual ~WindowActions() = default;
    virtual void scheduleRepaint() = 0;         // the whole window
    virtual void scheduleAdvancedRepaint() = 0; // around the macro page's controls
    // Part of the page after a hover (the macro page's controls are never painted over).
    virtual void scheduleHoverRepaint(const QRegion& region) = 0;
    virtual void paintNow() = 0;
    virtual void moveWindow(QPoint pressPosition) = 0;
    virtual void minimise() = 0;
    virtual void hideToTray() = 0;
    virtual QPoint windowTopLeft() const = 0;

    virtual void saveProfile() = 0;
    virtual void saveDpiAndHide() = 0;   // cancel: keep the level, drop unsent edits, hide
    virtual void downloadSettings() = 0; // apply
    virtual void loadProfile() = 0;      // a profile entry, after curConfig changed
    virtual void importConfiguration() = 0;
    virtual void exportConfiguration() = 0;
    virtual void restoreDefaults() = 0;
    virtual void switchLanguage(int language) = 0;
    virtual void openWebSite() = 0;

    // 1 goes on, 2 cancels.
    virtual int showWarning() = 0;
    virtual void openFunctionMenu() = 0;
    virtual void closeFunctionMenu() = 0;

    virtual void createMacroControls() = 0;
    virtual void destroyMacroControls() = 0;
    virtual void refillMacroList() = 0;
    virtual void macroCommand(MacroCommand command) = 0;

    virtual void startLedPreview() = 0;
};

class PointerDispatcher {
public:
    PointerDispatcher(UiModel& model, const SkinLayout& layout, WindowActions& actions)
        : m_(model), layout_(layout), actions_(actions) {}

    void move(QPoint point);
    void press(QPoint point);
    void release(QPoint point);

    // Page changes as the tabs make them.
    void goToPage(int page);

private:
    void pressMain(QPoint point);
    void pressAdvanced(QPoint point);
    void pressColour(QPoint point);
    void openFunctionMenu(int entry);

    UiModel& m_;
    const SkinLayout& layout_;
    WindowActions& actions_;
};

} // namespace torvex::ui
