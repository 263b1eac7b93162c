#include "ui/skin/hover_region.h"

#include "ui/skin/caption_fonts.h"
#include "ui/skin/layout_entries.h"
#include "ui/skin/page_composer.h"

#include <QFontMetrics>

namespace torvex::ui {
namespace {

namespace me = main_entry;
namespace ae = advanced_entry;
namespace ce = colour_entry;

template <std::size_t N>
QRect entryRect(const std::array<SkinEntry, N>& table, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < N ? table[static_cast<std::size_t>(i)].rect()
                                                     : QRect();
}

// Where a caption's ink can fall: the text's bounding box at its drawing position, widened by a
// pixel each way for antialiasing that reaches past it.
QRect captionInk(const UiModel& model, const SkinLayout& layout, int caption) {
    const CaptionDraw d = captionFor(model, layout, caption);
    if (d.text.isEmpty()) {
        return {};
    }
    const QFontMetrics fm(d.dpiLabelFont ? dpiLabelFont(model.language)
                                         : captionFont(model.language));
    const QPoint baseline = d.topLeft + QPoint(0, fm.ascent());
    return fm.boundingRect(d.text).translated(baseline).adjusted(-2, -2, 2, 2);
}

// What entry `hot` of the page's main table covers when it is drawn hot or not.
QRegion mainEntryArea(int hot, const UiModel& model, const SkinLayout& layout) {
    QRegion area(entryRect(layout.mainLayout, hot));
    if (model.pointer.curPage == kMainPage && me::kButtonSlots.contains(hot)) {
        // A slot lights its button on the mouse drawing and draws its caption in red.
        area += entryRect(layout.mainLayout, me::slotLight(hot));
        area += captionInk(model, layout, hot);
    }
    return area;
}

} // namespace

QRegion hoverRegion(const HotEntries& before, const HotEntries& after, const UiModel& model,
                    const SkinLayout& layout) {
    const int page = model.pointer.curPage;
    // The main table's hot entry is drawn on every page: all of its targets on the main page,
    // the shared entries (footer, tabs, profiles) on the others.
    const int lastMain = page == kMainPage ? me::kMainPageTargets.last() : me::kShared.last();
    const auto drawnMain = [&](int hot) { return hot >= 0 && hot <= lastMain ? hot : kNoEntry; };
    QRegion region;
    if (drawnMain(before.main) != drawnMain(after.main)) {
        for (const int hot : {before.main, after.main}) {
            if (drawnMain(hot) != kNoEntry) {
                region += mainEntryArea(hot, model, layout);
            }
        }
    }
    if (page == kColourPage && before.colour != after.colour) {
        for (const int hot : {before.colour, after.colour}) {
            if (hot >= 0 && hot <= ce::kPointerTargets.last()) {
                region += entryRect(layout.colorLayout, hot);
            }
        }
    }
    if (page == kAdvancedPage && before.advanced != after.advanced) {
        for (const int hot : {before.advanced, after.advanced}) {
            if (hot >= 0 && hot <= ae::kPointerTargets.last()) {
                // The entry and its caption, drawn in red while hot.
                region += entryRect(layout.advLayout, hot);
                region += captionInk(model, layout, kPageCaptionBase + hot);
            }
        }
    }
    return region;
}

} // namespace torvex::ui
