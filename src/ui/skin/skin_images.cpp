#include "ui/skin/skin_images.h"

#include "common/ini_store.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <sys/mman.h>
#include <system_error>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace torvex::ui {
namespace fs = std::filesystem;

int pictureScale(qreal devicePixelRatio) {
    return devicePixelRatio >= 1.5 ? 2 : 1;
}

fs::path scaledPicturePath(const fs::path& file, int scale) {
    if (scale <= 1) {
        return file;
    }
    fs::path scaled = file;
    scaled.replace_filename(file.stem().string() + "@" + std::to_string(scale) + "x" +
                            file.extension().string());
    return scaled;
}

namespace {

// Qt's own limit for one decoded picture.
constexpr qsizetype kMaxPictureBytes = qsizetype{256} << 20;

// An empty picture of `format` (whole bytes a pixel) whose pixels have memory of their own,
// asked for on 2 MiB pages where it fills at least one. Decoding touches every page of a picture
// once, and each new page costs a fault: a 2x page picture has 1,500 of 4 KiB but 3 of 2 MiB and a
// short tail, and where faults are dear (on virtual machines, 10 µs and more each) that is most of
// its decoding time. The pages go back to the system when the last copy of the picture goes.
QImage ownPixels(int width, int height, QImage::Format format) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    constexpr std::size_t kHeader = 64; // the mapping's start and length, before the pixels
    struct Mapping {
        void* start;
        std::size_t length;
    };
    const auto depth = static_cast<std::size_t>(QImage::toPixelFormat(format).bitsPerPixel()) / 8;
    const auto bytesPerLine = (static_cast<std::size_t>(width) * depth + 3) & ~std::size_t{3};
    const std::size_t bytes = bytesPerLine * static_cast<std::size_t>(height);
    if (bytes < kHugePage) {
        return {width, height, format};
    }
    // A last, partial huge page is taken whole when the picture fills at least half of it
    // (less than 1 MiB unused); a shorter tail stays on 4 KiB pages.
    const auto smallPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t used = kHeader + bytes;
    const std::size_t tail = used % kHugePage;
    const std::size_t length = tail >= kHugePage / 2
                                   ? used - tail + kHugePage
                                   : (used + smallPage - 1) / smallPage * smallPage;
    const std::size_t reserved = length + kHugePage;
    void* base =
        ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return {width, height, format}; // Qt's own allocation says whether there is room
    }
    // Kept from a 2 MiB boundary on, so that the kernel can map whole huge pages.
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t aligned = (address + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    auto* start = reinterpret_cast<unsigned char*>(aligned);
    if (aligned > address) {
        ::munmap(base, aligned - address);
    }
    if (const std::size_t after = reserved - (aligned - address) - length; after > 0) {
        ::munmap(start + length, after);
    }
    ::madvise(start, length, MADV_HUGEPAGE); // a hint: without huge pages it still works
    std::construct_at(reinterpret_cast<Mapping*>(start), Mapping{start, length});
    return {start + kHeader,
            width,
            height,
            static_cast<qsizetype>(bytesPerLine),
            format,
            [](void* info) {
                const auto* mapping = static_cast<Mapping*>(info);
                ::munmap(mapping->start, mapping->length);
            },
            start};
}

// A JPEG decoded by libjpeg-turbo straight into 24-bit RGB (or 8-bit grey), with the decoder's
// default (accurate) settings, the same pixels Qt's reader gives: three bytes a pixel instead of
// Qt's four, and no conversion pass. Null where it is no JPEG this decoder takes (CMYK, say);
// the caller then asks Qt's reader. A damaged stream decodes as far as it goes, as with Qt.
QImage decodeJpeg(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 3 || data[0] != 0xFF || data[1] != 0xD8) {
        return {};
    }
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle) {
        return {};
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourSpace = 0;
    const auto size = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling,
                            &colourSpace) != 0 ||
        width <= 0 || height <= 0) {
        return {};
    }
    const bool grey = colourSpace == TJCS_GRAY;
    if (!grey && colourSpace != TJCS_YCbCr && colourSpace != TJCS_RGB) {
        return {};
    }
    if (qsizetype{width} * height * (grey ? 1 : 3) > kMaxPictureBytes) {
        return {};
    }
    QImage image =
        ownPixels(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull()) {
        return {};
    }
    if (tjDecompress2(handle.get(), data, size, image.bits(), width,
                      static_cast<int>(image.bytesPerLine()), height, grey ? TJPF_GRAY : TJPF_RGB,
                      0) != 0 &&
        tjGetErrorCode(handle.get()) != TJERR_WARNING) {
        return {};
    }
    return image;
}

} // namespace

ImageCache::Decoded ImageCache::decode(const fs::path& file, qreal devicePixelRatio) {
    Decoded d;
    d.file = file;
    std::error_code ec;
    d.mtime = fs::last_write_time(file, ec);
    if (ec) {
        return d;
    }
    d.exists = true;
    d.size = fs::file_size(file, ec);
    // Read as bytes first: only a regular file of bounded size is read, so a FIFO or a device
    // in the skin folder cannot hang the window or fill its memory; it loads as nothing.
    if (auto bytes = ini::readRegularFile(file)) {
        d.image = decodeJpeg(*bytes);
        if (d.image.isNull()) {
            QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(false);
            d.image = reader.read();
        }
    }
    if (!d.image.isNull()) {
        // The formats painting takes fast; the JPEG decoder's 24-bit RGB and grey (a mask)
        // stay as they are, a quarter less and three quarters less than 32-bit.
        const auto format = d.image.format();
        if (format != QImage::Format_Grayscale8 && format != QImage::Format_RGB888) {
            d.image = d.image.convertToFormat(QImage::Format_RGB32);
        }
        // Set before the picture is shared: on a shared image it would copy the pixels.
        d.image.setDevicePixelRatio(devicePixelRatio);
    }
    return d;
}

QImage ImageCache::loadAt(const fs::path& file, qreal devicePixelRatio) {
    std::error_code ec;
    const auto mtime = fs::last_write_time(file, ec);
    if (ec) {
        entries_.erase(file);
        return {};
    }
    if (enabled_) {
        const auto it = entries_.find(file);
        if (it != entries_.end() && it->second.mtime == mtime &&
            it->second.size == fs::file_size(file, ec)) {
            return it->second.image;
        }
    }
    Decoded d = decode(file, devicePixelRatio);
    ++decodes_;
    if (!d.exists) {
        entries_.erase(file);
        return {};
    }
    if (enabled_) {
        entries_[file] = Entry{d.mtime, d.size, d.image};
    }
    return d.image;
}

QImage ImageCache::load(const fs::path& file) {
    return loadAt(file, 1.0);
}

QImage ImageCache::load(const fs::path& file, int scale) {
    if (scale >= 2) {
        QImage image = loadAt(scaledPicturePath(file, 2), 2.0);
        if (!image.isNull()) {
            return image;
        }
    }
    return loadAt(file, 1.0);
}

QImage ImageCache::loadWide(const fs::path& file, int scale) {
    QImage image = load(file, scale);
    if (image.format() != QImage::Format_RGB888) {
        return image;
    }
    image.convertTo(QImage::Format_RGB32);
    // Kept converted where it is held: the 2x file, or the 1x file it fell back to.
    for (const fs::path& held : {scaledPicturePath(file, scale), file}) {
        const auto it = entries_.find(held);
        if (it != entries_.end() && it->second.image.format() == QImage::Format_RGB888) {
            it->second.image = image;
            break;
        }
    }
    return image;
}

std::vector<ImageCache::Decoded> ImageCache::decodeAll(const std::vector<fs::path>& files,
                                                       int scale, Threads threads, bool wide) {
    const auto decodeAt = [scale, wide](const fs::path& file) {
        Decoded d;
        if (scale >= 2) {
            d = decode(scaledPicturePath(file, 2), 2.0);
        }
        if (d.image.isNull()) {
            d = decode(file, 1.0);
        }
        if (wide && d.image.format() == QImage::Format_RGB888) {
            d.image.convertTo(QImage::Format_RGB32);
        }
        return d;
    };
    std::vector<Decoded> out;
    out.reserve(files.size());
    if (threads == Threads::One) {
        for (const fs::path& file : files) {
            out.push_back(decodeAt(file));
        }
        return out;
    }
    std::vector<std::future<Decoded>> pending;
    pending.reserve(files.size());
    for (const fs::path& file : files) {
        pending.push_back(std::async(std::launch::async, decodeAt, file));
    }
    for (auto& f : pending) {
        out.push_back(f.get());
    }
    return out;
}

void ImageCache::adopt(std::vector<Decoded> decoded) {
    for (Decoded& d : decoded) {
        ++decodes_;
        if (enabled_ && d.exists) {
            entries_[d.file] = Entry{d.mtime, d.size, std::move(d.image)};
        }
    }
}

void ImageCache::forget(const fs::path& file) {
    entries_.erase(file);
    entries_.erase(scaledPicturePath(file, 2));
}

std::size_t ImageCache::pixelBytes() const {
    std::size_t bytes = 0;
    for (const auto& [file, entry] : entries_) {
        bytes += static_cast<std::size_t>(entry.image.sizeInBytes());
    }
    return bytes;
}

void ImageCache::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        entries_.clear();
    }
}

namespace {

// One rectangle per run of kept pixels; rows with the same runs as the band above extend that
// band, which is the banded form QRegion keeps internally. `cut(y)` gives row y's test of a
// pixel x.
template <typename RowCut>
QRegion regionFromRows(int width, int height, RowCut rowCut) {
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> row;
    std::vector<std::pair<int, int>> band;
    std::size_t bandStart = 0;
    for (int y = 0; y < height; ++y) {
        const auto cut = rowCut(y);
        row.clear();
        int x = 0;
        while (x < width) {
            while (x < width && cut(x)) {
                ++x;
            }
            const int start = x;
            while (x < width && !cut(x)) {
                ++x;
            }
            if (x > start) {
                row.emplace_back(start, x);
            }
        }
        const bool continues = !row.empty() && row == band && bandStart < rects.size() &&
                               rects[bandStart].bottom() == y - 1;
        if (continues) {
            for (std::size_t i = bandStart; i < rects.size(); ++i) {
                rects[i].setBottom(y);
            }
            continue;
        }
        band = row;
        bandStart = rects.size();
        for (const auto& [from, to] : row) {
            rects.emplace_back(from, y, to - from, 1);
        }
    }
    QRegion region;
    if (!rects.empty()) {
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    }
    return region;
}

// A grey mask is read as it is: the rule's three channels are all the grey value.
bool greyCutAway(uchar grey) {
    return grey > 100;
}

} // namespace

QRegion regionFromMask(const QImage& mask) {
    if (mask.format() == QImage::Format_Grayscale8) {
        return regionFromRows(mask.width(), mask.height(), [&mask](int y) {
            const uchar* line = mask.constScanLine(y);
            return [line](int x) { return greyCutAway(line[x]); };
        });
    }
    const QImage image = mask.convertToFormat(QImage::Format_RGB32);
    return regionFromRows(image.width(), image.height(), [&image](int y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        return [line](int x) { return cutAway(line[x]); };
    });
}

namespace {

// The layout pixels that hold any kept device pixel of `device` (the mask's region in device
// pixels), as a grey mask (black kept): each of the region's rectangles marks the layout pixels
// it touches, a row at a time, instead of a pass over every device pixel.
QImage layoutMask(const QRegion& device, QSize size, int scale) {
    QImage out(size, QImage::Format_Grayscale8);
    out.fill(255);
    for (const QRect& r : device) {
        const int left = r.left() / scale;
        const int right = std::min(size.width(), (r.right() + scale) / scale);
        const int bottom = std::min(size.height(), (r.bottom() + scale) / scale);
        for (int y = r.top() / scale; y < bottom && right > left; ++y) {
            std::memset(out.scanLine(y) + left, 0, static_cast<std::size_t>(right - left));
        }
    }
    return out;
}

} // namespace

WindowShape buildWindowShape(const QImage& mask, const SkinLayout& layout) {
    WindowShape shape;
    if (mask.isNull() || mask.width() <= 0 || mask.height() <= 0) {
        shape.size = kFallbackWindowSize;
        shape.windowRegion = QRegion(QRect(QPoint(0, 0), shape.size));
        shape.deviceRegion = shape.windowRegion;
    } else {
        shape.scale = std::max(1, qRound(mask.devicePixelRatio()));
        shape.size = mask.size() / shape.scale;
        shape.deviceRegion = regionFromMask(mask);
        shape.windowRegion =
            shape.scale == 1
                ? shape.deviceRegion
                : regionFromMask(layoutMask(shape.deviceRegion, shape.size, shape.scale));
        shape.fromMask = true;
    }
    shape.advancedPaintRegion = shape.windowRegion;
    for (const QRect& r : {layout.macroNameEditRect, layout.eventListRect, layout.macroListRect}) {
        if (r.width() > 0 && r.height() > 0) {
            shape.advancedPaintRegion = shape.advancedPaintRegion.xored(QRegion(r));
        }
    }
    return shape;
}

} // namespace torvex::ui
