#include "ui/skin/skin_log.h"

namespace torvex::ui {

Q_LOGGING_CATEGORY(lcSkin, "torvex.skin", QtInfoMsg)

} // namespace torvex::ui
