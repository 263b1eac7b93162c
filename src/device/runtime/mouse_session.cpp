#include "device/runtime/mouse_session.h"

namespace torvex::device {

MouseSession::MouseSession(HidBackend& backend, MacroTables& macros,
                           desktop::PointerSettings& pointer, std::filesystem::path configPath,
                           ButtonEventHooks hooks)
    : pointer_(pointer), configPath_(std::move(configPath)), link_(backend), channel_(link_),
      buttons_(link_, channel_, macros, timeline_, configPath_, std::move(hooks)) {}

MouseSession::~MouseSession() {
    buttons_.stop();
}

bool MouseSession::findDevice() {
    link_.findDevice();
    return link_.readHandle().isOpen() && link_.writeHandle().isOpen();
}

DownloadResult MouseSession::download(const MouseSettings& settings, int curConfig,
                                      std::function<void()> repaint, bool saveConfig) {
    DownloadResult result =
        downloadSettings({configPath_, channel_, link_, pointer_, std::move(repaint), saveConfig},
                         settings, curConfig);
    last_ = result.state;
    buttons_.setDpiTracking(result.state.dpiTrackingButton);
    return result;
}

void MouseSession::start() {
    buttons_.start();
}

void MouseSession::stop() {
    buttons_.stop();
}

void MouseSession::exitPath() {
    buttons_.stop();
    // A macro stopped in a pause may have left a key or button down in the mouse; it would
    // stay down after the program has gone.
    buttons_.releaseHeldInputs();
    sendExitReport(channel_, link_);
    pointer_.putBackAtExit();
}

} // namespace torvex::device
