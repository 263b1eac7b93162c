#pragma once

#include <QLoggingCategory>

namespace torvex::app {

// The window's log channels. Problems (warnings and worse) always reach standard error; the
// debug messages, and the mouse's information lines, only with --verbose. Every line reads
// "torvex: <message>".
Q_DECLARE_LOGGING_CATEGORY(lcWindow) // start-up, the window, profiles and macro files
Q_DECLARE_LOGGING_CATEGORY(lcMouse)  // the mouse and the pointer-settings backend

// Sends the torvex categories to standard error as "torvex: <message>" (other categories keep
// Qt's own output) and turns the debug messages on or off for the whole program.
void enableLog(bool verbose);

// Sends the log of the Qt-free libraries (the application service, the mouse and the desktop
// backends) to lcMouse at the same level. Call it before the button threads start.
void routeLibraryLog();

} // namespace torvex::app
