// Any config.ini: loading a profile and sending it works for every value a file can hold.
#include "device/protocol/download.h"
#include "fuzz_support.h"
#include "settings/config_store.h"

namespace {
using namespace torvex;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int number = static_cast<int8_t>(in.byte());
    const bool fromReset = (in.byte() & 1) != 0;
    const int language = in.byte();
    const auto file = fuzz::scratch() / "config.ini";
    fuzz::writeFile(file, in.rest());

    MouseSettings settings;
    loadConfiguration(file, number, fromReset, language, settings);
    device::NoHidDevices backend;
    device::DeviceLink link(backend);
    device::FeatureChannel channel(link);
    desktop::FilePointerSettings pointer(fuzz::scratch() / "pointer.ini");
    const auto result =
        device::downloadSettings({file, channel, link, pointer, nullptr}, settings, number);
    (void)result;
    MouseSettings again;
    loadConfiguration(file, number, false, language, again);
    // What was saved loads back as it was sent, apart from the normalised enable flags.
    if (result.saved && !(again == settings)) {
        for (std::size_t j = 0; j < kDpiLevelCount; ++j) {
            again.dpiSetEnabled[j] = settings.dpiSetEnabled[j];
        }
        if (!(again == settings)) {
            __builtin_trap();
        }
    }
    return 0;
}
