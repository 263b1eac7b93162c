#pragma once

#include <QLoggingCategory>

namespace torvex::app {

// The window's log channels. Problems (warnings and worse) always reach standard error; the
// debug messages only with --verbose. Every line reads "torvex: <message>".
Q_DECLARE_LOGGING_CATEGORY(lcWindow) // start-up, the window, profiles and macro files
Q_DECLARE_LOGGING_CATEGORY(lcMouse)  // the mouse and the pointer-settings backend

// Sends the torvex categories to standard error as "torvex: <message>" (other categories keep
// Qt's own output) and turns the debug messages on or off for the whole program.
void enableLog(bool verbose);

} // namespace torvex::app
