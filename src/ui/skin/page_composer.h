// Composition of the main window's three pages into one image: the page's normal picture with
// rectangles copied from its over and down pictures, then the captions.
#pragma once

#include "ui/skin/caption_fonts.h"
#include "ui/skin/skin_images.h"
#include "ui/skin/skin_layout.h"
#include "ui/skin/ui_model.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace torvex::ui {

// Picture names of a page: normal, over, down.
struct PageFiles {
    const char* normal;
    const char* over;
    const char* down;
};
PageFiles pageFiles(int page);

// A page's pictures. The over picture is loaded on its first use: a frame with nothing hovered
// (the first one, say) never asks for it.
class PagePictures {
public:
    PagePictures(QImage normalPicture, QImage downPicture, std::function<QImage()> loadOver)
        : normal(std::move(normalPicture)), down(std::move(downPicture)),
          loadOver_(std::move(loadOver)) {}
    QImage normal;
    QImage down;
    const QImage& over() const {
        if (!over_) {
            over_ = loadOver_ ? loadOver_() : QImage();
        }
        return *over_;
    }

private:
    std::function<QImage()> loadOver_;
    mutable std::optional<QImage> over_;
};

// The DPI value shown for a device DPI code.
int dpiValueForCode(int code);

// The text of the record button, in the interface language.
QString recordCaption(bool recording, int language);

// A copy of `area` (layout pixels) from `source` to the same place of the target, clipped to
// the source. A source at the target's device-pixel ratio is copied 1:1 in device pixels; a 1x
// source on a 2x target is enlarged.
void copyArea(QPainter& target, const QImage& source, const QRect& area);

// The pictures a page's frame copies from with nothing hovered, for decoding ahead of the first
// paint; and those a hover adds (the colour page's preview shows its over picture anyway).
std::vector<const char*> framePictures(int page);
std::vector<const char*> hoverPictures(int page);
// Whether a page's pictures are held in 32-bit RGB: the colour preview copies from them on
// every frame (see ImageCache::loadWide).
inline bool widePictures(int page) {
    return page == kColourPage;
}

// The entry under the pointer on the page shown (kNoEntry for none): the one a paint lights.
int hotEntry(const UiModel& model);

// Which of the preview's five pictures a state shows: 0 blue, 1 pink (also any colour out of
// range), 2 red, 3 purple, 4 unlit.
int previewPictureKey(const PreviewState& preview);

// Whether nothing but the preview is drawn in the colour preview's rectangle: no other entry of
// the colour page, nor one the pages share, reaches into it. Only then can the preview be shown
// apart from the page (its pixels then follow from the preview's state alone).
bool previewStandsAlone(const SkinLayout& layout);

class PageComposer {
public:
    PageComposer(std::filesystem::path skinDir, ImageCache& cache)
        : skinDir_(std::move(skinDir)), cache_(cache) {}

    void setSkinDir(std::filesystem::path dir) { skinDir_ = std::move(dir); }
    const std::filesystem::path& skinDir() const { return skinDir_; }
    // Device pixels per layout pixel of the composed frame (1, or 2 for the 2x pictures).
    void setScale(int scale) { scale_ = scale; }
    int scale() const { return scale_; }
    QImage picture(const char* name) { return cache_.load(skinDir_ / name, scale_); }
    // A picture the colour preview copies from on every frame, held in 32-bit RGB.
    QImage previewSource(const char* name) { return cache_.loadWide(skinDir_ / name, scale_); }
    PagePictures loadPage(int page);

    // The whole current page, window-sized (in layout pixels, at the composer's scale), ready
    // to be shown in one step.
    QImage compose(const UiModel& model, const SkinLayout& layout, QSize size);
    // The current page composed again inside `area` of `frame` only; the pixels there are
    // those compose() gives. A frame of another size is made anew and composed whole.
    void composeInto(QImage& frame, const QRegion& area, const UiModel& model,
                     const SkinLayout& layout, QSize size);
    // The same inside `area` of any painter in layout pixels (the window's own backing store):
    // what is drawn there is exactly what compose() gives.
    void composeOnto(QPainter& p, const QRegion& area, const UiModel& model,
                     const SkinLayout& layout, QSize size);

    // The colour preview's rectangle alone, in device pixels (RGB32, the rectangle's size times
    // the scale): the pixels compose() gives there.
    QImage composePreview(const UiModel& model, const SkinLayout& layout, QSize size);

    // The steps of a composition, each drawing onto `target` (the normal picture's copy).
    void composePage(QPainter& target, const PagePictures& pics, const UiModel& model,
                     const SkinLayout& layout);
    void composeDpiArea(QPainter& target, const PagePictures& pics, const UiModel& model,
                        const SkinLayout& layout);
    void composeColourPage(QPainter& target, const PagePictures& pics, const UiModel& model,
                           const SkinLayout& layout);
    // The picture the colour preview copies its rectangle from; null where the normal
    // picture shows it (pink).
    QImage previewPicture(const UiModel& model, const PagePictures& pics);
    static void drawCommonEntries(QPainter& target, const PagePictures& pics, const UiModel& model,
                                  const SkinLayout& layout, int tabIndex);
    static void drawCaptions(QPainter& target, const UiModel& model, const SkinLayout& layout,
                             int count);

private:
    std::filesystem::path skinDir_;
    ImageCache& cache_;
    int scale_ = 1;
};

// Where and in which colour one caption is drawn, for tests and for drawCaptions itself.
struct CaptionDraw {
    QString text;
    QPoint topLeft;
    QColor colour;
    bool dpiLabelFont = false;
};
// The caption of entry i of a page's caption list (no text when nothing is drawn there).
CaptionDraw captionFor(const UiModel& model, const SkinLayout& layout, int i);
// The layout entry caption i is centred on, or null.
const SkinEntry* captionEntry(const UiModel& model, const SkinLayout& layout, int i);

} // namespace torvex::ui
