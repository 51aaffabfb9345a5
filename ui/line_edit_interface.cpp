#include "line_edit_interface.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

LineEditInterface::LineEditInterface(QLineEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText)
{
    addControllingSignal(QStringLiteral("textChanged(const QString&)"));
    addControllingSignal(QStringLiteral("returnPressed()"));
}

QLineEdit *LineEditInterface::edit() const { return static_cast<QLineEdit *>(widget()); }

void *LineEditInterface::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString LineEditInterface::text(QAccessible::Text t) const
{
    return t == QAccessible::Value ? edit()->displayText() : QAccessibleWidget::text(t);
}

void LineEditInterface::setText(QAccessible::Text t, const QString &text)
{
    if (t == QAccessible::Value && !edit()->isReadOnly())
        edit()->setText(text);
    else
        QAccessibleWidget::setText(t, text);
}

QAccessible::State LineEditInterface::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !edit()->isReadOnly();
    state.readOnly = edit()->isReadOnly();
    state.selectableText = true;
    state.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
    return state;
}

void LineEditInterface::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !edit()->hasSelectedText())
        return;
    *startOffset = edit()->selectionStart();
    *endOffset = *startOffset + edit()->selectionLength();
}

int LineEditInterface::selectionCount() const { return edit()->hasSelectedText() ? 1 : 0; }

void LineEditInterface::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void LineEditInterface::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        edit()->deselect();
}

void LineEditInterface::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        edit()->setSelection(startOffset, endOffset - startOffset);
}

int LineEditInterface::cursorPosition() const { return edit()->cursorPosition(); }

void LineEditInterface::setCursorPosition(int position) { edit()->setCursorPosition(position); }

QString LineEditInterface::text(int startOffset, int endOffset) const
{
    if (startOffset > endOffset)
        return {};
    return edit()->displayText().mid(startOffset, endOffset - startOffset);
}

int LineEditInterface::characterCount() const { return static_cast<int>(edit()->displayText().size()); }

// Where the text begins on the screen follows from where its cursor is, the
// box having scrolled the text as it must to show it; the cursor's rectangle
// is centred on the cursor.
QRect LineEditInterface::characterRect(int offset) const
{
    const QString shown = edit()->displayText();
    if (offset < 0 || offset >= shown.size())
        return {};
    const QFontMetrics metrics = edit()->fontMetrics();
    const QRect cursor = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int textStart =
        cursor.x() + cursor.width() / 2 - metrics.horizontalAdvance(shown.left(edit()->cursorPosition()));
    const int x = textStart + metrics.horizontalAdvance(shown.left(offset));
    const QRect local(x, cursor.y(), metrics.horizontalAdvance(shown.at(offset)), cursor.height());
    return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
}

int LineEditInterface::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = edit()->mapFromGlobal(point);
    return edit()->rect().contains(local) ? edit()->cursorPositionAt(local) : -1;
}

void LineEditInterface::scrollToSubstring(int startIndex, int endIndex)
{
    edit()->setCursorPosition(endIndex);
    edit()->setCursorPosition(startIndex);
}

// One run of no attributes over the whole text.
QString LineEditInterface::attributes(int offset, int *startOffset, int *endOffset) const
{
    const int count = characterCount();
    if (offset < 0 || offset > count) {
        *startOffset = *endOffset = -1;
        return {};
    }
    *startOffset = 0;
    *endOffset = count;
    return {};
}

void LineEditInterface::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, {}); }

void LineEditInterface::insertText(int offset, const QString &text) { replaceText(offset, offset, text); }

void LineEditInterface::replaceText(int startOffset, int endOffset, const QString &text)
{
    if (edit()->isReadOnly() || startOffset < 0 || startOffset > endOffset)
        return;
    QString changed = edit()->text();
    changed.replace(startOffset, endOffset - startOffset, text);
    edit()->setText(changed);
}
