// Skin pictures and the main window's shape.
#pragma once

#include "ui/skin/skin_layout.h"

#include <QImage>
#include <QRegion>
#include <QSize>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace torvex::ui {

// The picture scale for a screen's device-pixel ratio: the 2x pictures from 1.5 on, else 1x.
int pictureScale(qreal devicePixelRatio);

// The file of a picture at `scale`: "dir/main_mask.jpg" at 2 is "dir/main_mask@2x.jpg".
std::filesystem::path scaledPicturePath(const std::filesystem::path& file, int scale);

// Decodes skin pictures. With the cache on, a decoded picture is kept under its path, its
// modification time and its size, so a skin file that changes on disk is decoded again on the
// next use; with it off every load decodes the file. A picture that cannot be loaded is an
// empty QImage; painting goes on with nothing copied from it.
class ImageCache {
public:
    // One decoded file, made without touching a cache (so on any thread) and kept by adopt().
    struct Decoded {
        std::filesystem::path file;
        std::filesystem::file_time_type mtime;
        std::uintmax_t size = 0;
        QImage image;
        bool exists = false;
    };

    explicit ImageCache(bool enabled = true) : enabled_(enabled) {}

    QImage load(const std::filesystem::path& file);
    // The picture at `scale`: at 2 its 2x file (device-pixel ratio 2) when that decodes, else
    // the 1x file, which painting then enlarges (a user's skin may have no 2x pictures).
    QImage load(const std::filesystem::path& file, int scale);
    // The same in 32-bit RGB, converted once and kept so: a picture copied from on every frame
    // of an animation. Qt spreads each converting copy over its thread pool, which would wake
    // two more threads per frame.
    QImage loadWide(const std::filesystem::path& file, int scale);

    // Decodes `files` at `scale`, in parallel (a thread each) or one after the other on the
    // calling thread; safe on any thread. What load() would decode for each file (the 2x file,
    // or the 1x file where it is missing) is in the result.
    // `wide`: each picture as loadWide() keeps it, converted on the decoding thread.
    enum class Threads { Each, One };
    static std::vector<Decoded> decodeAll(const std::vector<std::filesystem::path>& files,
                                          int scale, Threads threads = Threads::Each,
                                          bool wide = false);
    // Keeps pictures decoded by decodeAll (with the cache off, nothing is kept).
    void adopt(std::vector<Decoded> decoded);

    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    void clear() { entries_.clear(); }
    // Drops the picture of `file` at every scale (one read once, such as the window's mask).
    void forget(const std::filesystem::path& file);
    // Whether the picture load(file, scale) gives is held (whatever the file holds now).
    bool holds(const std::filesystem::path& file, int scale) const {
        return entries_.contains(file) ||
               (scale >= 2 && entries_.contains(scaledPicturePath(file, 2)));
    }
    // Pictures held and the bytes of their pixels.
    std::size_t pictureCount() const { return entries_.size(); }
    std::size_t pixelBytes() const;
    // Decodes performed so far (a cache hit decodes nothing).
    int decodeCount() const { return decodes_; }

private:
    struct Entry {
        std::filesystem::file_time_type mtime;
        std::uintmax_t size = 0;
        QImage image;
    };
    static Decoded decode(const std::filesystem::path& file, qreal devicePixelRatio);
    QImage loadAt(const std::filesystem::path& file, qreal devicePixelRatio);

    bool enabled_;
    int decodes_ = 0;
    std::map<std::filesystem::path, Entry> entries_;
};

// The window-shape rule: a mask pixel whose red, green and blue all exceed 100 is cut away.
inline bool cutAway(QRgb c) {
    return qRed(c) > 100 && qGreen(c) > 100 && qBlue(c) > 100;
}

// The region of the mask's kept pixels, built from one rectangle per horizontal run.
QRegion regionFromMask(const QImage& mask);

struct WindowShape {
    QSize size; // in layout pixels
    // The kept pixels in layout pixels: a layout pixel with any kept device pixel is kept, so
    // the widget's mask and its paint regions cover the whole shape.
    QRegion windowRegion;
    // The kept pixels of the mask in its own (device) pixels, and how many device pixels one
    // layout pixel has there; at scale 1 the same as windowRegion.
    QRegion deviceRegion;
    int scale = 1;
    // The window region with the macro-name edit, the event list and the macro list toggled in
    // (exclusive or), in that order: what the macro page repaints around its child controls.
    QRegion advancedPaintRegion;
    bool fromMask = false; // false: the mask was missing or undecodable
};

// The size a window has without a usable mask: the dialog's own 533 x 395 dialog units.
inline constexpr QSize kFallbackWindowSize{800, 642};

// The window size and the regions from the mask picture (at its device-pixel ratio) and the
// advanced page's rectangles. A missing or undecodable mask gives a rectangular window of the
// fallback size.
WindowShape buildWindowShape(const QImage& mask, const SkinLayout& layout);

} // namespace torvex::ui
