/*
 * Builds the skinned window's picture for the page being shown, which is one of three. The page's
 * normal picture is drawn first. Rectangles copied from its over and down pictures then mark the
 * hot, pressed and selected entries, and the captions are drawn last. compose, composeInto and
 * composePreview all lead into composeOnto, which clips every step to the requested region, so a
 * partial repaint gives the same pixels as a whole frame. Pictures come from the ImageCache
 * through loadPage, and the over picture is fetched only when a step asks for it.
 */
#include "ui/skin/page_composer.h"

#include "common/utf16.h"
#include "settings/function_codes.h"
#include "ui/skin/layout_entries.h"

#include <QFontMetrics>
#include <algorithm>

namespace torvex::ui {
namespace {

namespace me = main_entry;
namespace ce = colour_entry;
namespace ae = advanced_entry;

// Caption colours: white is standard, yellow is the profile title, red marks a hot entry or an
// enabled DPI label, and gray marks a disabled DPI label.
const QColor kWhite(255, 255, 255);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kGray(128, 128, 128);

// Bounds-checked lookup into a layout table. A negative or too-large index gives null, so callers
// can pass kNoEntry or indices computed from file data.
template <std::size_t N>
const SkinEntry* entryAt(const std::array<SkinEntry, N>& table, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < N ? &table[static_cast<std::size_t>(i)]
                                                     : nullptr;
}

// Copies one entry's rectangle from source to the same place on the target. An index outside the
// table draws nothing.
template <std::size_t N>
void copyEntry(QPainter& target, const QImage& source, const std::array<SkinEntry, N>& table,
               int i) {
    if (const SkinEntry* e = entryAt(table, i)) {
        copyArea(target, source, e->rect());
    }
}

// Gives an empty string when no macro table is loaded or the slot is outside kMacroTableSlots.
// drawCaptions then skips the caption.
QString macroName(const UiModel& m, int slot) {
    if (m.macros == nullptr || slot < 0 || static_cast<std::size_t>(slot) >= kMacroTableSlots) {
        return {};
    }
    const auto name = m.macros->records[static_cast<std::size_t>(slot)].nameView();
    return QString::fromStdU16String(std::u16string(name));
}

// Draws `part` of `source` (in layout pixels, clipped to the picture) at `at`. The source
// rectangle is taken in the picture's own pixels, so a 2x picture lands 1:1 on a 2x target.
void drawPart(QPainter& target, QPoint at, const QImage& source, const QRect& part) {
    if (source.isNull() || part.width() <= 0 || part.height() <= 0) {
        return;
    }
    // The picture's ratio maps layout pixels to source pixels. At 2, a layout rectangle
    // (10,20,30,40) reads source pixels (20,40,60,80).
    const qreal scale = source.devicePixelRatio();
    const QRect bounds(QPoint(0, 0), source.deviceIndependentSize().toSize());
    // Bounds are in layout pixels: a 2x picture 1600 wide is 800 wide here. A smaller user picture
    // draws only the part it covers.
    const QRect clipped = part & bounds;
    if (clipped.isEmpty()) {
        return;
    }
    const QRectF from(clipped.x() * scale, clipped.y() * scale, clipped.width() * scale,
                      clipped.height() * scale);
    // The destination moves by as much as clipping moved the top-left. A part starting at x -5,
    // clipped to x 0, lands 5 pixels right of `at`.
    target.drawImage(QRectF(at + (clipped.topLeft() - part.topLeft()), clipped.size()), source,
                     from);
}

// Centres one line of text in the entry using integer division. With width 100 and advance 41, x
// is e.x + 29. Text wider than the entry gets a negative offset and overhangs both sides.
QPoint centred(const SkinEntry& e, const QString& text, const QFont& font) {
    const QFontMetrics fm(font);
    return {e.x + (e.width - fm.horizontalAdvance(text)) / 2, e.y + (e.height - fm.height()) / 2};
}

} // namespace

// Any page number other than the advanced or colour page gets the main page's pictures.
PageFiles pageFiles(int page) {
    switch (page) {
    case kAdvancedPage:
        return {"advanced_normal.jpg", "advanced_over.jpg", "advanced_down.jpg"};
    case kColourPage:
        return {"color_normal_pink.jpg", "color_over_red.jpg", "color_down_purple.jpg"};
    default:
        return {"main_normal.jpg", "main_over.jpg", "main_down.jpg"};
    }
}

// Any code not listed, including out-of-range ones, shows 800. For example, code 9 shows 2000.
int dpiValueForCode(int code) {
    switch (code) {
    case 13:
        return 3200;
    case 11:
        return 2400;
    case 9:
        return 2000;
    case 7:
        return 1600;
    case 6:
        return 1200;
    default:
        return 800;
    }
}

// Every language that english() rejects gets the Chinese captions.
QString recordCaption(bool recording, int language) {
    if (english(language)) {
        return recording ? QStringLiteral("Stop") : QStringLiteral("Record");
    }
    return recording ? QStringLiteral("停止") : QStringLiteral("录制");
}

// Drawing the area at its own top-left keeps the copy lined up with the normal picture beneath it.
void copyArea(QPainter& target, const QImage& source, const QRect& area) {
    drawPart(target, area.topLeft(), source, area);
}

// The main page adds the DPI knob. The colour page adds its over picture and the two preview-only
// pictures, since the preview copies from them with nothing hovered. The advanced page lists only
// its normal and down pictures.
std::vector<const char*> framePictures(int page) {
    const PageFiles f = pageFiles(page);
    std::vector<const char*> names{f.normal, f.down};
    if (page == kMainPage) {
        names.push_back("dpi_slider.jpg");
    } else if (page == kColourPage) {
        names.push_back(f.over);
        names.push_back("color_normal_gray.jpg");
        names.push_back("color_over_blue.jpg");
    }
    return names;
}

// Empty for the colour page, because framePictures already lists its over picture.
std::vector<const char*> hoverPictures(int page) {
    if (page == kColourPage) {
        return {};
    }
    return {pageFiles(page).over};
}

// Colour-page pictures go through previewSource, which holds them in 32-bit RGB, and other pages
// go through picture. The over loader captures `this`, so the returned PagePictures must not be
// used after the composer is gone.
PagePictures PageComposer::loadPage(int page) {
    const PageFiles f = pageFiles(page);
    if (widePictures(page)) {
        // Each of them shows in the preview in turn.
        return {previewSource(f.normal), previewSource(f.down),
                [this, over = f.over] { return previewSource(over); }};
    }
    return {picture(f.normal), picture(f.down), [this, over = f.over] { return picture(over); }};
}

// A null image never matches the expected size, so composeInto allocates a fresh frame and
// composes the whole window whatever the region.
QImage PageComposer::compose(const UiModel& model, const SkinLayout& layout, QSize size) {
    QImage target;
    composeInto(target, QRegion(QRect(QPoint(0, 0), size)), model, layout, size);
    return target;
}

void PageComposer::composeInto(QImage& frame, const QRegion& area, const UiModel& model,
                               const SkinLayout& layout, QSize size) {
    // The frame is in device pixels (twice the layout's at a 2x scale); the clip, the layout and
    // everything drawn below stay in layout pixels.
    QRegion clip = area;
    // A frame of another size, ratio or format is replaced. For example, 800x640 at scale 2
    // becomes 1600x1280. The clip is then widened to the whole window, because a newly made image
    // holds no composed pixels yet.
    if (frame.size() != size * scale_ || frame.devicePixelRatio() != scale_ ||
        frame.format() != QImage::Format_RGB32) {
        frame = QImage(size * scale_, QImage::Format_RGB32);
        frame.setDevicePixelRatio(scale_);
        clip = QRegion(QRect(QPoint(0, 0), size));
    }
    QPainter p(&frame);
    composeOnto(p, clip, model, layout, size);
}

void PageComposer::composeOnto(QPainter& p, const QRegion& area, const UiModel& model,
                               const SkinLayout& layout, QSize size) {
    const QRect whole(QPoint(0, 0), size);
    // The requested area is cut to the window; an area wholly outside it draws nothing.
    const QRegion clip = area & whole;
    if (clip.isEmpty()) {
        return;
    }
    const PagePictures pics = loadPage(model.pointer.curPage);
    // Everything below is drawn through the clip: a hover or a preview frame touches only its
    // few rectangles, not the 800 x 640 pixels of a whole frame.
    p.setClipRegion(clip);
    // Black shows only where the normal picture does not reach (a missing or smaller picture of
    // a user's skin); filling under it would be one more pass over every pixel painted.
    const auto layoutRect = [](const QImage& picture) {
        return QRect(QPoint(0, 0), picture.deviceIndependentSize().toSize());
    };
    // Black is filled under the clip's bounding rectangle only when the normal picture is missing
    // or does not cover it. For example, a 700-wide picture under a clip reaching x 750 gets the
    // fill.
    if (pics.normal.isNull() || !layoutRect(pics.normal).contains(clip.boundingRect())) {
        p.fillRect(clip.boundingRect(), Qt::black);
    }
    if (!pics.normal.isNull()) {
        // Where the preview's own picture covers the preview, the normal picture under it is
        // never seen: a preview frame copies its pixels once, not twice.
        QRegion underNormal = clip;
        // On the colour page, the preview rectangle is left out of the normal picture's draw only
        // when the preview's picture covers it. composeColourPage copies over it later; a null
        // picture (pink) keeps the normal pixels.
        if (model.pointer.curPage == kColourPage) {
            const QRect preview = layout.colorLayout[ce::kPreview].rect();
            const QImage shown = previewPicture(model, pics);
            if (!shown.isNull() && layoutRect(shown).contains(preview)) {
                underNormal -= preview;
            }
        }
        p.setClipRegion(underNormal);
        drawPart(p, QPoint(0, 0), pics.normal, whole);
        // The full clip is restored so the later steps can also draw inside the preview rectangle.
        p.setClipRegion(clip);
    }
    // Order matters: state rectangles first, then the shared entries, then captions, so text sits
    // on top of every copied picture.
    composePage(p, pics, model, layout);
    switch (model.pointer.curPage) {
    case kAdvancedPage:
        drawCommonEntries(p, pics, model, layout, me::kTabMacro);
        // Caption counts run past kPageCaptionBase because page-specific captions are numbered
        // from there; captionFor turns them back into table indices.
        drawCaptions(p, model, layout, kPageCaptionBase + ae::kCount);
        break;
    case kColourPage:
        drawCommonEntries(p, pics, model, layout, me::kTabLight);
        drawCaptions(p, model, layout, kPageCaptionBase + ce::kCount);
        break;
    default:
        drawCommonEntries(p, pics, model, layout, me::kTabMain);
        drawCaptions(p, model, layout, me::kMainPageCaptions.count);
        break;
    }
}

QImage PageComposer::composePreview(const UiModel& model, const SkinLayout& layout, QSize size) {
    // Only the part of the preview inside the window is rendered; a preview outside it gives an
    // empty area.
    const QRect area = layout.colorLayout[ce::kPreview].rect() & QRect(QPoint(0, 0), size);
    QImage picture(area.size() * scale_, QImage::Format_RGB32);
    // A zero-sized area gives a null image, which is returned as it is.
    if (picture.isNull()) {
        return picture;
    }
    picture.setDevicePixelRatio(scale_);
    QPainter p(&picture);
    // Translating by the area's top-left lets composeOnto work in window layout coordinates while
    // painting into the small image.
    p.translate(-area.topLeft());
    composeOnto(p, QRegion(area), model, layout, size);
    p.end();
    // The ratio goes back to 1 after painting so the caller sees plain device pixels, as the
    // header promises.
    picture.setDevicePixelRatio(1);
    return picture;
}

// An empty preview rectangle never stands alone. Any overlap with another colour-page entry or a
// shared main entry returns false; these are the tables drawn on the colour page.
bool previewStandsAlone(const SkinLayout& layout) {
    const QRect preview = layout.colorLayout[ce::kPreview].rect();
    if (preview.isEmpty()) {
        return false;
    }
    for (std::size_t i = 0; i < layout.colorLayout.size(); ++i) {
        if (i != ce::kPreview && layout.colorLayout[i].rect().intersects(preview)) {
            return false;
        }
    }
    for (int i = me::kShared.first; i <= me::kShared.last(); ++i) {
        if (layout.mainLayout[static_cast<std::size_t>(i)].rect().intersects(preview)) {
            return false;
        }
    }
    return true;
}

void PageComposer::composePage(QPainter& target, const PagePictures& pics, const UiModel& model,
                               const SkinLayout& layout) {
    const int page = model.pointer.curPage;
    const int hot = hotEntry(model);
    if (hot != kNoEntry) {
        // A pressed fire bar is not copied whole; the fill drawn below shows its value instead.
        const bool barPressed = page == kAdvancedPage && hot == ae::kFireBar;
        // The down picture while the button is held, otherwise the over picture, which is loaded
        // on this first call.
        const QImage& source = model.pointer.mouseDown ? pics.down : pics.over();
        if (!(model.pointer.mouseDown && barPressed)) {
            if (page == kAdvancedPage) {
                copyEntry(target, source, layout.advLayout, hot);
            } else if (page == kColourPage) {
                copyEntry(target, source, layout.colorLayout, hot);
            } else {
                copyEntry(target, source, layout.mainLayout, hot);
            }
        }
    }
    if (page == kMainPage) {
        composeDpiArea(target, pics, model, layout);
    } else if (page == kAdvancedPage) {
        const MouseSettings& s = model.settings;
        // While recording, the record button stays in its down look.
        if (model.macroPage.recording) {
            copyEntry(target, pics.down, layout.advLayout, ae::kRecord);
        }
        // Speeds and the interval come from files: values outside their ranges draw nothing.
        if (s.pointerSpeed < ae::kPointerSpeeds.count) {
            copyEntry(target, pics.down, layout.advLayout, ae::kPointerSpeeds.at(s.pointerSpeed));
        }
        if (s.wheelSpeed < ae::kWheelSpeeds.count) {
            copyEntry(target, pics.down, layout.advLayout, ae::kWheelSpeeds.at(s.wheelSpeed));
        }
        const SkinEntry& bar = layout.advLayout[ae::kFireBar];
        // The fill width is fireTime × width / 300, capped at the bar's width. fireTime 150 on a
        // 200-wide bar fills 100 pixels, and 600 would fill all 200. long long keeps the product
        // from overflowing int.
        if (s.fireTime > 0 && bar.width > 0) {
            const long long width = std::min<long long>(
                static_cast<long long>(s.fireTime) * bar.width / 300, bar.width);
            copyArea(target, pics.down, QRect(bar.x, bar.y, static_cast<int>(width), bar.height));
        }
        // Any macroMode other than 0 lights hold mode.
        if (s.macroMode != 0) {
            copyEntry(target, pics.down, layout.advLayout, ae::kHoldMode);
        }
        // Repeat mode lights only when the current macro index is inside the table and that
        // record's repeatMode is 1.
        if (model.macros != nullptr && model.macros->currentMacro >= 0 &&
            static_cast<std::size_t>(model.macros->currentMacro) < kMacroTableSlots &&
            model.macros->records[static_cast<std::size_t>(model.macros->currentMacro)]
                    .repeatMode == 1) {
            copyEntry(target, pics.down, layout.advLayout, ae::kRepeatMode);
        }
    } else if (page == kColourPage) {
        composeColourPage(target, pics, model, layout);
    }
}

void PageComposer::composeDpiArea(QPainter& target, const PagePictures& pics, const UiModel& model,
                                  const SkinLayout& layout) {
    const MouseSettings& s = model.settings;
    // The current level is lit from the down picture. A level outside 0 to kDpiLevelCount - 1
    // lights nothing.
    if (s.dpiLevel >= 0 && s.dpiLevel < static_cast<int>(kDpiLevelCount)) {
        copyEntry(target, pics.down, layout.mainLayout, me::kDpiCurrent.at(s.dpiLevel));
    }
    // The knob is drawn from the slider picture's top-left, cropped to each step entry's size.
    const QImage knob = picture("dpi_slider.jpg");
    for (std::size_t slot = 0; slot < kDpiLevelCount; ++slot) {
        // A step read from the file beyond 0..4 would put the knob on another slot's notch or
        // on a level mark: no knob then.
        const SkinEntry* e =
            s.dpiSet(slot) < me::kDpiStepsPerLevel
                ? entryAt(layout.mainLayout, me::dpiStep(static_cast<int>(slot), s.dpiSet(slot)))
                : nullptr;
        if (e != nullptr) {
            // A zero-sized step entry draws no knob.
            if (e->width > 0 && e->height > 0) {
                drawPart(target, QPoint(e->x, e->y), knob, QRect(0, 0, e->width, e->height));
            }
        }
        // Only a value of exactly 1 lights a slot's enable box.
        if (s.dpiSetEnabled[slot] == 1) {
            copyEntry(target, pics.down, layout.mainLayout,
                      me::kDpiEnable.at(static_cast<int>(slot)));
        }
    }
    // Exactly one wheel entry is lit; any status other than 0 counts as on.
    copyEntry(target, pics.down, layout.mainLayout,
              s.wheelStatus == 0 ? me::kWheelOff : me::kWheelOn);
    const int hot = model.pointer.hotMain;
    // A hovered button slot also lights its matching slot light from the over picture.
    if (me::kButtonSlots.contains(hot)) {
        copyEntry(target, pics.over(), layout.mainLayout, me::slotLight(hot));
    }
}

void PageComposer::composeColourPage(QPainter& target, const PagePictures& pics,
                                     const UiModel& model, const SkinLayout& layout) {
    // ledStatus comes from settings; a value past the modes lights no mode.
    if (model.settings.ledStatus < ce::kModes.count) {
        copyEntry(target, pics.down, layout.colorLayout, ce::kModes.at(model.settings.ledStatus));
    }
    // Pink (colour 1) is what the normal picture already shows there.
    const QImage shown = previewPicture(model, pics);
    if (!shown.isNull()) {
        copyArea(target, shown, layout.colorLayout[ce::kPreview].rect());
    }
}

int hotEntry(const UiModel& model) {
    // Unknown pages use the main page's hot entry, matching pageFiles' default.
    switch (model.pointer.curPage) {
    case kAdvancedPage:
        return model.pointer.hotAdv;
    case kColourPage:
        return model.pointer.hotColor;
    default:
        return model.pointer.hotMain;
    }
}

int previewPictureKey(const PreviewState& preview) {
    // Off wins over any colour. Colours other than 0, 2 and 3 map to 1, so colour 7 shows pink.
    if (preview.off) {
        return 4;
    }
    return preview.colour == 0 || preview.colour == 2 || preview.colour == 3 ? preview.colour : 1;
}

QImage PageComposer::previewPicture(const UiModel& model, const PagePictures& pics) {
    // Key 1 (pink) gives a null image, so nothing is copied over the normal picture. Red and
    // purple reuse the page's over and down pictures.
    switch (previewPictureKey(model.preview)) {
    case 4:
        return previewSource("color_normal_gray.jpg");
    case 0:
        return previewSource("color_over_blue.jpg");
    case 2:
        return pics.over();
    case 3:
        return pics.down;
    default:
        return {};
    }
}

void PageComposer::drawCommonEntries(QPainter& target, const PagePictures& pics,
                                     const UiModel& model, const SkinLayout& layout, int tabIndex) {
    const PointerState& ptr = model.pointer;
    // A profile number outside 1..5 (read from the file) marks no profile button.
    const int profileEntry = model.curConfig >= 1 && model.curConfig <= me::kProfiles.count
                                 ? me::kProfiles.at(model.curConfig - 1)
                                 : -1;
    // Only the first matching rule applies to each shared entry: the selected profile, then the
    // hovered entry (down while pressed), then the current page's tab, then the active language.
    for (int i = me::kShared.first; i <= me::kShared.last(); ++i) {
        const QRect r = layout.mainLayout[static_cast<std::size_t>(i)].rect();
        if (i == profileEntry) {
            copyArea(target, pics.down, r);
        } else if (i == ptr.hotMain) {
            copyArea(target, ptr.mouseDown ? pics.down : pics.over(), r);
        } else if (i == tabIndex) {
            copyArea(target, pics.down, r);
        } else if ((i == me::kLanguageChinese && model.language == 0) ||
                   (i == me::kLanguageEnglish && model.language == 1)) {
            copyArea(target, pics.down, r);
        }
    }
}

CaptionDraw captionFor(const UiModel& model, const SkinLayout& layout, int i) {
    CaptionDraw d;
    const int page = model.pointer.curPage;
    const QFont fontA = captionFont(model.language);
    // The profile title's standard colour is yellow; every other caption starts white.
    const QColor standard = i == me::kProfileTitle ? kYellow : kWhite;
    d.colour = standard;
    if (page == kMainPage && me::kButtonSlots.contains(i)) {
        const SkinEntry& e = layout.mainLayout[static_cast<std::size_t>(i)];
        const int f =
            model.settings.buttonFunction[static_cast<std::size_t>(me::kButtonSlots.itemOf(i))];
        // Codes outside the name table (and user macro codes past the table) show no text.
        d.text = f >= kFirstUserMacroCode
                     ? (f < kFunStrings ? macroName(model, f - kFirstUserMacroCode) : QString())
                     : functionName(layout, f);
        // Button captions start 5 pixels into the entry and are centred on its height.
        d.topLeft = {e.x + 5, e.y + (e.height - QFontMetrics(fontA).height()) / 2};
        d.colour = i == model.pointer.hotMain ? kRed : standard;
        return d;
    }
    // Shared captions, and every caption on the main page, come from the main layout.
    if (i <= me::kShared.last() || page == kMainPage) {
        if (i < 0 || i >= me::kCount) {
            return d;
        }
        const SkinEntry& e = layout.mainLayout[static_cast<std::size_t>(i)];
        d.text = e.caption;
        // DPI labels use the DPI label font and are red when their slot is enabled, gray
        // otherwise.
        if (page == kMainPage && me::kDpiLabels.contains(i)) {
            d.dpiLabelFont = true;
            d.colour =
                model.settings.dpiSetEnabled[static_cast<std::size_t>(me::kDpiLabels.itemOf(i))] ==
                        1
                    ? kRed
                    : kGray;
            d.topLeft = centred(e, d.text, dpiLabelFont(model.language));
        } else {
            d.topLeft = centred(e, d.text, fontA);
        }
        return d;
    }
    // Page captions are numbered from kPageCaptionBase, so k indexes the colour or advanced table.
    const int k = i - kPageCaptionBase;
    if (page == kColourPage) {
        if (k < 0 || k >= ce::kCount) {
            return d;
        }
        const SkinEntry& e = layout.colorLayout[static_cast<std::size_t>(k)];
        if (k == ce::kDpiValue) {
            const int level = model.settings.dpiLevel;
            if (level < 0 || level >= static_cast<int>(kDpiLevelCount)) {
                return d; // a level outside 0..3 from the file shows no value
            }
            // The value shown is the current level's device code mapped through dpiValueForCode.
            // For example, dpiCode[1] of 13 at level 1 shows 3200.
            d.text =
                QString::number(dpiValueForCode(model.dpiCode[static_cast<std::size_t>(level)]));
        } else {
            d.text = e.caption;
        }
        d.topLeft = centred(e, d.text, fontA);
        return d;
    }
    if (k < 0 || k >= ae::kCount) {
        return d;
    }
    const SkinEntry& e = layout.advLayout[static_cast<std::size_t>(k)];
    switch (k) {
    case ae::kRecord:
        d.text = recordCaption(model.macroPage.recording, model.language);
        break;
    case ae::kFireValue:
        d.text = QString::number(model.settings.fireTime) + QStringLiteral("ms");
        break;
    case ae::kDownCount:
        d.text = QStringLiteral("[↓]") + QString::number(model.macroPage.downCount);
        break;
    case ae::kUpCount:
        d.text = QStringLiteral("[↑]") + QString::number(model.macroPage.upCount);
        break;
    default:
        d.text = e.caption;
        break;
    }
    // Advanced-page captions turn red while their entry is hovered.
    d.colour = k == model.pointer.hotAdv ? kRed : standard;
    d.topLeft = centred(e, d.text, fontA);
    return d;
}

// Picks the same table as captionFor, so drawCaptions can skip captions without building them. An
// index with no entry gives null.
const SkinEntry* captionEntry(const UiModel& model, const SkinLayout& layout, int i) {
    if (i <= me::kShared.last() || model.pointer.curPage == kMainPage) {
        return entryAt(layout.mainLayout, i);
    }
    const int k = i - kPageCaptionBase;
    return model.pointer.curPage == kColourPage ? entryAt(layout.colorLayout, k)
                                                : entryAt(layout.advLayout, k);
}

void PageComposer::drawCaptions(QPainter& target, const UiModel& model, const SkinLayout& layout,
                                int count) {
    const QFont fontA = captionFont(model.language);
    const QFont fontB = dpiLabelFont(model.language);
    target.setBackgroundMode(Qt::TransparentMode);
    // A caption is one line centred on its entry's height, so its rows are known before its
    // text is laid out; under a clip (a hover, a preview frame) the captions whose rows the clip
    // does not reach are skipped unmeasured. The band is widened by a line either way for
    // fallback fonts that reach past the line height.
    const int line = std::max(QFontMetrics(fontA).height(), QFontMetrics(fontB).height());
    // A painter without clipping gives an invalid rectangle, and then every caption is drawn.
    const QRect clip = target.hasClipping() ? target.clipBoundingRect().toAlignedRect() : QRect();
    for (int i = 0; i < count; ++i) {
        if (clip.isValid()) {
            const SkinEntry* e = captionEntry(model, layout, i);
            // For an entry at y 100 with height 20 and a 16-pixel line, top is 102. The caption is
            // skipped when the clip lies wholly below 134 or wholly above 86. A caption with no
            // entry is never skipped.
            const int top = e != nullptr ? e->y + (e->height - line) / 2 : 0;
            if (e != nullptr && (top + 2 * line < clip.top() || top - line > clip.bottom())) {
                continue;
            }
        }
        const CaptionDraw d = captionFor(model, layout, i);
        // Empty text means nothing is drawn there, as captionFor returns for out-of-range entries.
        if (d.text.isEmpty()) {
            continue;
        }
        const QFont& font = d.dpiLabelFont ? fontB : fontA;
        target.setFont(font);
        target.setPen(d.colour);
        // drawText takes a baseline point, so the font's ascent is added to the top-left.
        target.drawText(d.topLeft + QPoint(0, QFontMetrics(font).ascent()), d.text);
    }
}

} // namespace torvex::ui
