#pragma once

#include "skin_description.h"

#include <QImage>
#include <QString>
#include <optional>

namespace torvex::skingen {

// Which picture of a page is painted: everything at rest, everything highlighted, or everything
// pressed / selected.
enum class State { Normal, Over, Down };

enum class Page { Main, Advanced, Colour };

// The lighting shown by the mouse preview of the colour page; nullopt is the unlit mouse.
using Lighting = std::optional<Rgb>;

// Each picture is painted at `scale` device pixels per layout pixel (1 or 2): text, lines and
// edges are drawn at that resolution, never enlarged from the 1x picture.
QImage paintPage(const SkinDescription& skin, Page page, State state, Lighting preview = {},
                 int scale = 1);
QImage paintKnob(const SkinDescription& skin, int scale = 1);
// Pure black (kept) and white (cut away) with hard edges.
QImage paintWindowMask(const SkinDescription& skin, int scale = 1);
QImage paintWarningMask(const SkinDescription& skin, int scale = 1);
QImage paintWarning(const SkinDescription& skin, State state, int scale = 1);
QImage paintMenu(const SkinDescription& skin, State state, int scale = 1);
QImage paintSubMenu(const SkinDescription& skin, State state, int scale = 1);
// The mask pictures of the menus: only their size is read.
QImage paintMenuMask(const SkinDescription& skin, int scale = 1);
QImage paintSubMenuMask(const SkinDescription& skin, int scale = 1);

// Checks that each button of the mouse drawing lies inside its highlight entry (90 to 96).
bool checkHighlights(const SkinDescription& skin, QString* error);

// The application icon as SVG text; the PNG sizes are rendered from it.
QByteArray iconSvg();
QImage renderIcon(const QByteArray& svg, int size);

} // namespace torvex::skingen
