// The program's icon: the skin's PNG files at each size.
#pragma once

#include <QIcon>
#include <QImage>
#include <array>
#include <filesystem>
#include <span>
#include <vector>

namespace torvex::ui {

// The sizes a skin's icons may come in, as "icons/torvex_<size>.png".
inline constexpr std::array<int, 8> kIconSizes{16, 22, 24, 32, 48, 64, 128, 256};

// The icon files of `skinDir` that exist and decode, smallest first, as premultiplied 32-bit
// pictures (what a pixmap holds); a damaged or oversized file is left out with a warning.
// Needs no application object and no thread pool, so the files can be read on a thread while Qt
// starts.
std::vector<QImage> readIconPictures(const std::filesystem::path& skinDir);

// The icon made of `pictures`; with none, a plain square, so that the tray still shows
// something.
QIcon iconFromPictures(std::span<const QImage> pictures);

} // namespace torvex::ui
