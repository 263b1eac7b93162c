// What a hover changes on screen: the part of the window a move of the pointer over the skin
// needs repainted, so a hover repaints a few entries instead of the whole window.
#pragma once

#include "ui/skin/skin_layout.h"
#include "ui/skin/ui_model.h"

#include <QRegion>

namespace torvex::ui {

// The hot entries of the three tables, as a paint shows them.
struct HotEntries {
    int main = kNoEntry;
    int colour = kNoEntry;
    int advanced = kNoEntry;

    friend bool operator==(const HotEntries&, const HotEntries&) = default;
};

// The region whose pixels may differ between a frame composed with `before` and one composed
// with `after` as the hot entries of `model`'s page (everything else of the model the same):
// the rectangles of the entries whose state changed, with what they light elsewhere (a button
// slot's light on the mouse drawing) and the captions that turn red with them. Entries the page
// does not draw as hot add nothing. The rules follow PageComposer; the tests compare frames.
QRegion hoverRegion(const HotEntries& before, const HotEntries& after, const UiModel& model,
                    const SkinLayout& layout);

} // namespace torvex::ui
