#pragma once

#include <QLoggingCategory>

namespace torvex::ui {

// Problems with the skin's files: layout files, pictures and masks.
Q_DECLARE_LOGGING_CATEGORY(lcSkin)

} // namespace torvex::ui
