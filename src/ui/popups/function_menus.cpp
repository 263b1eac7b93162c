/*
 * Shows the skinned popups for choosing a button's function: a ten-row function menu, a submenu
 * for the group under the hover on rows 7 to 10, and a modal warning with go-on and cancel.
 * FunctionMenus holds the PopupState that all of them share and writes each choice into the edited
 * slot through assignButtonFunction. A hover change, press or release marks the menu, and its next
 * paint destroys and rebuilds the submenu for the hovered row. A submenu choice sets
 * subMenuChosen, closes the menus by window title and repaints the main window; beforePaint,
 * seeing that flag, destroys the function menu and its submenu.
 */
#include "ui/popups/function_menus.h"

#include "ui/skin/language.h"
#include "ui/skin/layout_entries.h"
#include "ui/skin/page_composer.h"
#include "ui/skin/skin_log.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <mutex>

namespace torvex::ui {

namespace {

const QColor kHoverText(255, 0, 0);
const QColor kPlainText(255, 255, 255);

// Draws `text` centred in the band (x0, y0, width, height); truncating divisions as the skin's
// author placed the texts, so a text wider than the band starts left of it.
void drawCentred(QPainter& p, const QFont& font, const QString& text, int x0, int y0, int width,
                 int height) {
    if (text.isEmpty()) {
        return;
    }
    const QFontMetrics fm(font);
    // A band of width 100 and a text 60 wide gives x0 + 20; a text 120 wide gives x0 - 10. The
    // point handed to drawText is the baseline, so the ascent is added to the top.
    const int x = x0 + (width - fm.horizontalAdvance(text)) / 2;
    const int y = y0 + (height - fm.height()) / 2;
    p.drawText(QPoint(x, y + fm.ascent()), text);
}

// The size a popup takes from its mask, or from its normal picture when the mask is unusable.
QSize popupSize(const FunctionMenus& menus, const char* mask, const char* normal) {
    QImage image = menus.picture(mask);
    if (image.isNull()) {
        qCWarning(lcSkin, "the skin picture %s is missing or unreadable", mask);
        image = menus.picture(normal);
    }
    // deviceIndependentSize divides by the picture's device pixel ratio, so a 2x mask of 400x600
    // gives 200x300. When both pictures are missing, the size is empty.
    return image.isNull() ? QSize() : image.deviceIndependentSize().toSize();
}

// A popup's image of `size` layout pixels at the pictures' scale: at 2x it has four device pixels
// for each layout pixel and reaches the screen 1:1.
QImage popupCanvas(QSize size, int scale) {
    QImage out(size * scale, QImage::Format_RGB32);
    out.setDevicePixelRatio(scale);
    // The format has no alpha and the popups paint opaque without a system background, so every
    // pixel the pictures leave uncovered is set black here.
    out.fill(Qt::black);
    return out;
}

// The copy of a hovered row from the over or down picture onto the normal picture.
QImage composeRows(const QImage& normal, const QImage& strip, QSize size, int row, int rowHeight,
                   int scale) {
    QImage out = popupCanvas(size, scale);
    QPainter p(&out);
    if (!normal.isNull()) {
        p.drawImage(QPoint(0, 0), normal);
    }
    // kNoRow leaves only the normal picture. Row r takes the band that starts (r - 1) * rowHeight
    // down in the strip.
    if (row != kNoRow) {
        copyArea(p, strip, QRect(0, (row - 1) * rowHeight, size.width(), rowHeight));
    }
    return out;
}

std::vector<QWidget*> topLevelsTitled(const QString& title) {
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Windows are matched by exact title, so every open window with that title is returned,
        // not only the ones this code made.
        if (w->isWindow() && w->windowTitle() == title) {
            found.push_back(w);
        }
    }
    return found;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void SkinnedPopup::destroyWindow() {
    // The flag makes repeated calls harmless. Deletion waits for the event loop, so a popup can
    // call this from its own handlers and references to it stay valid until then.
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    hide();
    deleteLater();
}

// ---------------------------------------------------------------------------------------------

FunctionMenu::FunctionMenu(FunctionMenus& menus, QWidget* parent)
    : SkinnedPopup(parent, Qt::Tool | Qt::FramelessWindowHint), menus_(menus) {
    setWindowTitle(kFunctionMenuTitle);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    const QSize size = popupSize(menus_, "menu_mask.jpg", "menu_normal.jpg");
    menuWidth_ = size.width();
    // The mask holds ten rows; the division truncates and one pixel is added below. A mask 305
    // high gives rows of 30 and a height of 301, and that last line hit-tests as row 11.
    itemHeight_ = size.height() / kMenuRows;
    menuHeight_ = itemHeight_ * kMenuRows + 1;
    shape_ = QRegion(0, 0, menuWidth_, menuHeight_);
    if (usable()) {
        setMask(shape_);
    }
    // The hover lives in the shared state, so a new menu starts with no highlighted row.
    menus_.state().menuHover = kNoRow;
}

QImage FunctionMenu::compose() const {
    const PopupState& s = menus_.state();
    const QSize size(menuWidth_, menuHeight_);
    // While pressed, the hovered row comes from the down picture; otherwise it comes from the over
    // picture.
    QImage out = composeRows(menus_.picture("menu_normal.jpg"),
                             menus_.picture(s.menuPressed ? "menu_down.jpg" : "menu_over.jpg"),
                             size, s.menuHover, itemHeight_, menus_.scale());
    QPainter p(&out);
    const QFont font = captionFont(menus_.context().model.language);
    p.setFont(font);
    for (int r = 1; r <= kMenuRows; ++r) {
        p.setPen(r == s.menuHover ? kHoverText : kPlainText);
        // Captions come from funString at indices 1 to 10, one per row.
        drawCentred(p, font, menus_.context().layout.funString[static_cast<std::size_t>(r)], 0,
                    (r - 1) * itemHeight_, menuWidth_, itemHeight_);
    }
    return out;
}

void FunctionMenu::invalidate() {
    // The next paint consumes this flag and rebuilds the submenu for the row hovered then, so a
    // press or release rebuilds it too.
    renewSubMenu_ = true;
    update();
}

void FunctionMenu::paintEvent(QPaintEvent*) {
    {
        QPainter p(this);
        p.drawImage(QPoint(0, 0), compose());
    }
    // The menu's own picture is painted, and its painter ended, before the submenu is destroyed
    // and recreated.
    if (renewSubMenu_) {
        renewSubMenu_ = false;
        menus_.renewSubMenu(*this);
    }
}

void FunctionMenu::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (!inShape(p)) {
        return;
    }
    PopupState& s = menus_.state();
    s.menuHover = menuHitTest(p, menuWidth_, itemHeight_);
    // Only a change of row repaints, so moving within one row does not rebuild the submenu each
    // time.
    if (s.menuHover != s.menuLastHover) {
        invalidate();
        s.menuLastHover = s.menuHover;
    }
}

void FunctionMenu::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !inShape(event->position().toPoint())) {
        return;
    }
    menus_.state().menuPressed = true;
    invalidate();
}

void FunctionMenu::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !inShape(event->position().toPoint())) {
        return;
    }
    PopupState& s = menus_.state();
    s.menuPressed = false;
    invalidate();
    // Rows 1 to 6 store their row number as the function code and close the menu. Rows 7 to 10
    // only open groups, and rows 11, 12 and kNoRow do nothing.
    if (s.menuHover < kAdvancedGroup) {
        menus_.assign(s.menuHover);
        destroyWindow();
        menus_.context().mainWindow.update(); // the uncovered slot shows its new function
    }
}

void FunctionMenu::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        hide(); // no choice; the next press on the main window frees it
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

// ---------------------------------------------------------------------------------------------

FunctionSubmenu::FunctionSubmenu(FunctionMenus& menus, int group, QWidget* parent)
    : SkinnedPopup(parent, Qt::Tool | Qt::FramelessWindowHint), menus_(menus), group_(group) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    const QSize size = popupSize(menus_, "advanced menu_mask.jpg", "advanced menu_normal.jpg");
    subWidth_ = size.width();
    // The submenu pictures hold twelve rows whatever the group. A picture 240 high gives rows of
    // 20, and the ten media rows then take a height of 201.
    rowHeight_ = size.height() / kSubMenuPictureRows;
    if (group_ == kUserMacroGroup) {
        // User macro names are copied once here, so the rows show the macro table as it was when
        // this submenu was made.
        macroNames_ = menus_.macroNames();
    }
    rows_ = groupRowCount(group_, static_cast<int>(macroNames_.size()));
    // A group with no rows, such as an empty macro table, gets zero height, no mask and a null
    // picture.
    subHeight_ = rows_ == 0 ? 0 : rows_ * rowHeight_ + 1;
    shape_ = QRegion(0, 0, subWidth_, subHeight_);
    if (!shape_.isEmpty()) {
        setMask(shape_);
    }
    PopupState& s = menus_.state();
    s.subMenuRows = rows_;
    // Creating a submenu clears any pending choice flag, so an earlier submenu's choice no longer
    // makes beforePaint close the menus.
    s.subMenuChosen = false;
}

QString FunctionSubmenu::rowText(int row) const {
    if (row < 1 || row > rows_) {
        return {};
    }
    if (group_ == kUserMacroGroup) {
        return macroNames_[static_cast<std::size_t>(row - 1)];
    }
    // Other groups show the name of code base + row, so media row 3 names code 23.
    return functionName(menus_.context().layout, groupCodeBase(group_) + row);
}

QImage FunctionSubmenu::compose() const {
    const QSize size(subWidth_, subHeight_);
    if (size.isEmpty()) {
        return {};
    }
    QImage out =
        composeRows(menus_.picture("advanced menu_normal.jpg"),
                    menus_.picture(pressed_ ? "advanced menu_down.jpg" : "advanced menu_over.jpg"),
                    size, hoverRow_, rowHeight_, menus_.scale());
    QPainter p(&out);
    const QFont font = captionFont(menus_.context().model.language);
    p.setFont(font);
    for (int r = 1; r <= rows_; ++r) {
        p.setPen(r == hoverRow_ ? kHoverText : kPlainText);
        drawCentred(p, font, rowText(r), 0, (r - 1) * rowHeight_, subWidth_, rowHeight_);
    }
    return out;
}

void FunctionSubmenu::paintEvent(QPaintEvent*) {
    const QImage image = compose();
    if (!image.isNull()) {
        QPainter p(this);
        p.drawImage(QPoint(0, 0), image);
    }
}

void FunctionSubmenu::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (!inShape(p)) {
        return;
    }
    PopupState& s = menus_.state();
    hoverRow_ = subMenuHitTest(p, subWidth_, rowHeight_, rows_);
    // The row is compared with the last hover kept in the shared state, not with this popup's own
    // earlier row.
    if (hoverRow_ != s.subMenuLastHover) {
        update();
        s.subMenuLastHover = hoverRow_;
    }
}

void FunctionSubmenu::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !inShape(event->position().toPoint())) {
        return;
    }
    pressed_ = true;
    update();
}

void FunctionSubmenu::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !inShape(event->position().toPoint())) {
        return;
    }
    pressed_ = false;
    if (hoverRow_ == kNoRow) {
        return;
    }
    // The code is base + row, so fixed-macro row 2 gives 32. A release off every row has already
    // returned above without assigning.
    menus_.subMenuChoice(*this, groupCodeBase(group_) + hoverRow_);
}

// ---------------------------------------------------------------------------------------------

LeftClickWarning::LeftClickWarning(FunctionMenus& menus, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), menus_(menus) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setModal(true);
    const QImage mask = menus_.picture("warning_mask.bmp");
    if (!mask.isNull()) {
        // In layout pixels; a 2x mask's layout pixel is kept when any of its four is.
        const WindowShape shape = buildWindowShape(mask, SkinLayout{});
        size_ = shape.size;
        shape_ = shape.windowRegion;
    } else {
        qCWarning(lcSkin, "the skin picture warning_mask.bmp is missing or "
                          "unreadable; the warning window is rectangular");
        size_ = menus_.picture("warning_normal.jpg").deviceIndependentSize().toSize();
        shape_ = QRegion(QRect(QPoint(0, 0), size_));
    }
    // A dialog without any shape is not run: showWarning returns -1 instead.
    usable_ = !shape_.isEmpty();
    if (usable_) {
        setMask(shape_);
    }
    setGeometry(QRect(menus_.context().model.pointer.popupOrigin, size_));
}

QImage LeftClickWarning::compose() const {
    const PopupState& s = menus_.state();
    QImage out = popupCanvas(size_, menus_.scale());
    QPainter p(&out);
    const QImage normal = menus_.picture("warning_normal.jpg");
    if (!normal.isNull()) {
        p.drawImage(QPoint(0, 0), normal);
    }
    const auto& warn = menus_.context().layout.warnLayout;
    // Hover 1 highlights go-on and hover 2 highlights cancel, by copying that entry's rectangle
    // from the over picture. All captions are drawn red regardless of hover.
    if (s.warnHover == 1 || s.warnHover == 2) {
        const int entry = s.warnHover == 1 ? warning_entry::kGoOn : warning_entry::kCancel;
        copyArea(p, menus_.picture("warning_over.jpg"),
                 warn[static_cast<std::size_t>(entry)].rect());
    }
    const QFont font = captionFont(menus_.context().model.language);
    p.setFont(font);
    p.setPen(kHoverText);
    for (const SkinEntry& e : warn) {
        drawCentred(p, font, e.caption, e.x, e.y, e.width, e.height);
    }
    return out;
}

void LeftClickWarning::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(QPoint(0, 0), compose());
}

void LeftClickWarning::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (!shape_.contains(p)) {
        return;
    }
    PopupState& s = menus_.state();
    const auto& warn = menus_.context().layout.warnLayout;
    // A point inside the shape but outside both buttons sets the hover back to kNoRow.
    s.warnHover = warn[warning_entry::kGoOn].contains(p.x(), p.y())     ? 1
                  : warn[warning_entry::kCancel].contains(p.x(), p.y()) ? 2
                                                                        : kNoRow;
    if (s.warnHover != s.warnLastHover) {
        s.warnLastHover = s.warnHover;
        update();
    }
}

void LeftClickWarning::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !shape_.contains(event->position().toPoint())) {
        return;
    }
    const int hover = menus_.state().warnHover;
    if (hover == 1 || hover == 2) {
        // exec then returns 1 for go-on or 2 for cancel. A release anywhere else keeps the dialog
        // open.
        done(hover);
    }
}

void LeftClickWarning::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // reject makes exec return 0, which differs from both button results.
        reject();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        break; // Enter does nothing here
    default:
        QDialog::keyPressEvent(event);
    }
}

// ---------------------------------------------------------------------------------------------

FunctionMenus::~FunctionMenus() {
    // The uninstall callback runs first. After that, any submenu is deleted before the function
    // menu that is its parent.
    if (uninstall_) {
        uninstall_();
    }
    // Popups still open go now; their parents may outlive us.
    delete subMenu_.data();
    delete functionMenu_.data();
}

int FunctionMenus::showWarning() {
    // The dialog lives on the stack for the modal exec, and warning_ points at it only while exec
    // runs. The results are 1 for go on, 2 for cancel, 0 for Esc and -1 when the dialog has no
    // shape.
    LeftClickWarning dialog(*this, &c_.mainWindow);
    if (!dialog.usable()) {
        return -1;
    }
    warning_ = &dialog;
    const int result = dialog.exec();
    warning_ = nullptr;
    return result;
}

void FunctionMenus::openFunctionMenu() {
    closeFunctionMenu(); // a menu hidden by Enter or Esc that no press has freed yet
    auto* menu = new FunctionMenu(*this, &c_.mainWindow); // owned by the main window
    functionMenu_ = menu;
    if (!menu->usable()) {
        menu->destroyWindow(); // without its pictures the menu has no size
        return;
    }
    // The window gets the fixed size kMenuWindowSize at the pointer's popup origin; the mask
    // limits what shows.
    menu->setGeometry(QRect(c_.model.pointer.popupOrigin, kMenuWindowSize));
    menu->show();
}

void FunctionMenus::closeFunctionMenu() {
    // The submenu goes first because it is a child of the function menu.
    destroySubMenu();
    if (functionMenu_) {
        functionMenu_->destroyWindow();
    }
}

void FunctionMenus::beforePaint() {
    // This consumes the flag set by subMenuChoice, so the menus are closed once per choice.
    if (state_.subMenuChosen) {
        closeFunctionMenu();
        state_.subMenuChosen = false;
    }
}

int FunctionMenus::macroCount() const {
    // The count is read under the macro table's mutex and is only a snapshot.
    std::lock_guard lock(c_.macros.mutex);
    return static_cast<int>(c_.macros.macroTable.usedCount());
}

std::vector<QString> FunctionMenus::macroNames() const {
    std::lock_guard lock(c_.macros.mutex);
    std::vector<QString> names;
    const MacroTable& t = c_.macros.macroTable;
    for (std::size_t i = 0; i < t.usedCount(); ++i) {
        // Only the first usedCount records are named, and each name is converted from UTF-16 at
        // its own length.
        const std::u16string_view n = t.records[i].nameView();
        names.push_back(QString::fromUtf16(n.data(), static_cast<qsizetype>(n.size())));
    }
    return names;
}

void FunctionMenus::assign(int code) {
    // The code lands in the slot being edited; an out-of-range slot leaves the settings unchanged.
    assignButtonFunction(c_.model.settings, c_.model.pointer.editedSlot, code);
}

void FunctionMenus::destroySubMenu() {
    // The open flag is cleared even when no submenu exists.
    state_.subMenuOpen = false;
    if (subMenu_) {
        subMenu_->destroyWindow();
    }
}

void FunctionMenus::renewSubMenu(FunctionMenu& menu) {
    if (state_.subMenuOpen) {
        destroySubMenu();
    }
    const int group = state_.menuHover;
    // Only rows 7 to 10 open a group. Any other hover, including rows 11 and 12, leaves no
    // submenu.
    if (group < kAdvancedGroup || group > kFixedMacroGroup) {
        return;
    }
    auto* sub = new FunctionSubmenu(*this, group, &menu); // owned by the function menu
    subMenu_ = sub;
    state_.subMenuOpen = true;
    // The submenu sits to the right of the menu, shifted by (group - rows) menu rows, so with
    // equal row heights its bottom meets the hovered row's bottom. Group 7 with six rows starts
    // one row down; group 8 with ten rows starts two rows above the menu.
    const QPoint at = menu.geometry().topLeft() +
                      QPoint(menu.menuWidth(), (group - sub->rows()) * menu.itemHeight());
    sub->setGeometry(QRect(at, kSubMenuWindowSize));
    if (!sub->shape().isEmpty()) {
        sub->show(); // an empty group has no height: nothing to see or click
    }
}

void FunctionMenus::subMenuChoice(FunctionSubmenu& sub, int code) {
    assign(code);
    state_.subMenuChosen = true;
    sub.update();
    // Every top-level window titled as the function menu is closed. Then every main window titled
    // for the current language is repainted at once.
    for (QWidget* menu : topLevelsTitled(kFunctionMenuTitle)) {
        menu->close();
    }
    for (QWidget* main : topLevelsTitled(windowTitle(c_.model.language))) {
        main->repaint(); // its paint frees the function menu, and this submenu with it
    }
    // If the repaint has already destroyed this submenu, the flag turns this call into a no-op,
    // and the deferred deletion keeps `sub` valid until then.
    sub.destroyWindow();
}

} // namespace torvex::ui
