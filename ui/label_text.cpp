#include "label_text.h"

#include <QAccessible>
#include <QLabel>

void sizeToText(QLabel *label)
{
    label->resize(label->fontMetrics().horizontalAdvance(label->text()), label->height());
}

void showNumber(QLabel *label, std::int64_t value)
{
    label->setText(QString::number(value));
    sizeToText(label);
    // A counter is named by its caption, so its text is its value.
    QAccessibleValueChangeEvent event(label, static_cast<qlonglong>(value));
    QAccessible::updateAccessibility(&event);
}
