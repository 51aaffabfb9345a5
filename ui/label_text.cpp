#include "label_text.h"

#include <QLabel>

void sizeToText(QLabel *label)
{
    label->resize(label->fontMetrics().horizontalAdvance(label->text()), label->height());
}

void showNumber(QLabel *label, std::int64_t value)
{
    label->setText(QString::number(value));
    sizeToText(label);
}
