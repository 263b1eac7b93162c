#include "ui/popups/event_list_box.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace torvex::ui {

InPlaceEdit::InPlaceEdit(EventListBox& list, QWidget* parent) : QLineEdit(parent), list_(list) {}

void InPlaceEdit::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        list_.endEdit(true);
        return; // the field is gone
    }
    if (key == Qt::Key_Escape) {
        list_.endEdit(false);
        return;
    }
    QLineEdit::keyReleaseEvent(event);
}

void InPlaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A click elsewhere or another window keeps what was typed. The edit ends now, before the
    // click that took the focus is acted on (a click on the macro list replaces the rows); only
    // the deletion of this field waits until its own event is over.
    list_.endEditOnFocusLoss();
}

EventListBox::EventListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
}

EventListBox::~EventListBox() {
    // The open field goes first, quietly: nobody listens for the end of an edit any more.
    editor_.reset();
}

void EventListBox::characterMessage(char16_t c) {
    editRequest_ = c;
    beginEdit();
}

void EventListBox::beginEdit() {
    if (editRequest_ != kEditRequest) {
        return;
    }
    editRequest_ = 0;
    const int line = currentRow();
    QListWidgetItem* item = line >= 0 ? this->item(line) : nullptr;
    if (item == nullptr || editor_) {
        return; // nothing selected, or an edit already runs
    }
    const QRect rect = visualItemRect(item).adjusted(0, -2, 0, 2);
    editor_ = std::make_unique<InPlaceEdit>(*this, viewport());
    editor_->setFont(font());
    editor_->setFrame(true);
    editor_->setGeometry(rect);
    editor_->setText(item->text());
    editor_->selectAll();
    editor_->show();
    editor_->setFocus(Qt::OtherFocusReason);
    editIndex_ = line;
}

void EventListBox::endEdit(bool keep) {
    finishEdit(keep, false);
}

void EventListBox::endEditOnFocusLoss() {
    finishEdit(true, true);
}

void EventListBox::finishEdit(bool keep, bool fromField) {
    if (!editor_) {
        return;
    }
    // Take the field out first: losing the focus while it goes asks for another end, which
    // then finds no edit.
    std::unique_ptr<InPlaceEdit> field = std::move(editor_);
    const int index = editIndex_;
    editIndex_ = -1;
    if (keep && index >= 0 && index < count()) {
        const QString oldText = item(index)->text();
        const QString newText = field->text();
        if (oldText != newText) {
            delete takeItem(index);
            insertItem(index, newText);
            setCurrentRow(index);
            emit editChanged(index, oldText);
        }
    }
    const bool hadFocus = field->hasFocus();
    field->hide();
    if (fromField) {
        field.release()->deleteLater(); // still inside one of its own event handlers
    } else {
        field.reset();
    }
    if (hadFocus) {
        setFocus(Qt::OtherFocusReason);
    }
    emit editEnded();
}

void EventListBox::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (!text.isEmpty()) {
        characterMessage(text.at(0).unicode());
    }
    QListWidget::keyPressEvent(event);
}

void EventListBox::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Insert) {
        beginEdit();
    }
    QListWidget::keyReleaseEvent(event);
}

void EventListBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        QListWidgetItem* selected = currentRow() >= 0 ? item(currentRow()) : nullptr;
        if (selected != nullptr && visualItemRect(selected).contains(event->position().toPoint())) {
            beginEdit();
        }
    }
    QListWidget::mouseReleaseEvent(event);
}

void EventListBox::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    endEdit(true);
}

void EventListBox::scrollContentsBy(int dx, int dy) {
    endEdit(true);
    QListWidget::scrollContentsBy(dx, dy);
}

} // namespace torvex::ui
