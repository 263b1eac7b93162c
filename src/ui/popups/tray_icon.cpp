/*
 * Wraps a system tray icon that is made at the first add and is afterwards only shown or hidden.
 * present_ makes a repeated add or remove do nothing, and a double click on the icon comes out as
 * doubleClicked.
 */
#include "ui/popups/tray_icon.h"

#include <QMenu>

namespace torvex::ui {

TrayIcon::TrayIcon(QIcon icon, QObject* parent) : QObject(parent), picture_(std::move(icon)) {}

TrayIcon::~TrayIcon() {
    remove();
}

void TrayIcon::add(const QString& tip, QMenu* menu) {
    if (present_) {
        return;
    }
    if (!icon_) {
        // Made at the first add: Qt asks the session bus for a tray host when it makes one.
        icon_ = std::make_unique<QSystemTrayIcon>(picture_);
        connect(icon_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick) {
                        emit doubleClicked();
                    }
                });
    }
    // Set on every add after a remove, so the icon shows the tip and menu of the latest add.
    icon_->setToolTip(tip);
    icon_->setContextMenu(menu);
    icon_->show();
    present_ = true;
}

void TrayIcon::remove() {
    if (present_) {
        icon_->hide();
        present_ = false;
    }
}

QString TrayIcon::tip() const {
    // Empty before the first add, when no tray icon exists yet.
    return icon_ ? icon_->toolTip() : QString();
}

void TrayIcon::setMenu(QMenu* menu) {
    if (icon_) {
        icon_->setContextMenu(menu);
    }
}

} // namespace torvex::ui
