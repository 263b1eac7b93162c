#include "ui/skin/icon_pictures.h"

#include "ui/skin/skin_log.h"

#include <QColor>
#include <QPixmap>
#include <QRgb>
#include <QRgba64>
#include <QSysInfo>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <string>
#include <system_error>
#include <vector>

namespace torvex::ui {
namespace fs = std::filesystem;

namespace {

// Far beyond any icon: a damaged header must not ask for gigabytes.
constexpr png_uint_32 kMaxIconSide = 1024;

// libpng reports an error by a long jump back into the reader; the message is kept for the log.
[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// What the reader makes; kept outside the function that long-jumps, so that nothing it changes
// lives in that function's registers.
struct PngPixels {
    std::string error;
    QImage picture;            // 8-bit channels: B, G, R, A in memory, straight alpha
    std::vector<quint16> wide; // 16-bit channels: R, G, B, A in host order
    std::vector<png_bytep> rows;
};

// Every colour type expanded to RGBA as Qt's own reader does, no gamma applied; false after an
// error in the file.
bool decodePng(png_structp png, png_infop info, PngPixels& out) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide) {
        out.error = "its size is " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels; an icon is at most " + std::to_string(kMaxIconSide) + "x" +
                    std::to_string(kMaxIconSide);
        return false;
    }
    const bool sixteen = png_get_bit_depth(png, info) == 16;
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, sixteen ? 0xffff : 0xff, PNG_FILLER_AFTER);
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (sixteen) {
        if (littleEndian) {
            png_set_swap(png); // PNG's 16-bit samples are big-endian
        }
    } else if (littleEndian) {
        png_set_bgr(png); // B, G, R, A in memory: the native word 0xAARRGGBB
    } else {
        png_set_swap_alpha(png); // A, R, G, B in memory: the same word
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.picture = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    if (out.picture.isNull()) {
        out.error = "no memory for its pixels";
        return false;
    }
    if (sixteen) {
        out.wide.resize(std::size_t{width} * height * 4);
    }
    out.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        out.rows[y] = sixteen ? reinterpret_cast<png_bytep>(&out.wide[std::size_t{y} * width * 4])
                              : out.picture.scanLine(static_cast<int>(y));
    }
    png_read_image(png, out.rows.data());
    return true;
}

// A file as a pixmap holds it. Qt's own reader cost more here: before its first picture it
// lists every image plugin on the disk.
QImage readIcon(const fs::path& file) {
    FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) {
        qCWarning(lcSkin, "%s cannot be opened: %s", file.c_str(), std::strerror(errno));
        return {};
    }
    PngPixels out;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &out.error, pngError, pngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool read = false;
    if (info != nullptr) {
        png_init_io(png, stream);
        read = decodePng(png, info, out);
    }
    png_destroy_read_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr,
                            nullptr);
    std::fclose(stream);
    if (!read) {
        qCWarning(lcSkin, "%s cannot be an icon: %s", file.c_str(),
                  out.error.empty() ? "out of memory" : out.error.c_str());
        return {};
    }
    QImage& picture = out.picture;
    const auto width = static_cast<std::size_t>(picture.width());
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        const quint16* in =
            out.wide.empty() ? nullptr : &out.wide[static_cast<std::size_t>(y) * width * 4];
        // Premultiplied here: Qt's conversion would start its thread pool for the larger sizes.
        // 16-bit channels are premultiplied before they are rounded, as Qt does.
        for (std::size_t x = 0; x < width; ++x) {
            row[x] = in == nullptr ? qPremultiply(row[x])
                                   : QRgba64::fromRgba64(in[4 * x], in[4 * x + 1], in[4 * x + 2],
                                                         in[4 * x + 3])
                                         .premultiplied()
                                         .toArgb32();
        }
    }
    picture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return std::move(picture);
}

} // namespace

std::vector<QImage> readIconPictures(const fs::path& skinDir) {
    std::vector<QImage> pictures;
    for (int size : kIconSizes) {
        const fs::path file = skinDir / "icons" / ("torvex_" + std::to_string(size) + ".png");
        std::error_code error;
        if (!fs::is_regular_file(file, error)) {
            continue;
        }
        if (QImage picture = readIcon(file); !picture.isNull()) {
            pictures.push_back(std::move(picture));
        }
    }
    return pictures;
}

QIcon iconFromPictures(std::span<const QImage> pictures) {
    QIcon icon;
    for (const QImage& picture : pictures) {
        icon.addPixmap(QPixmap::fromImage(picture));
    }
    if (icon.isNull()) {
        QPixmap square(32, 32);
        square.fill(QColor(0, 120, 153));
        icon.addPixmap(square);
    }
    return icon;
}

} // namespace torvex::ui
