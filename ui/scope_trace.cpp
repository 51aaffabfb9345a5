#include "scope_trace.h"

#include <QPainter>
#include <QVarLengthArray>

#include <algorithm>

namespace {

int sampleAt(const std::byte *data, int index)
{
    const auto low = std::to_integer<unsigned>(data[2 * index]);
    const auto high = std::to_integer<unsigned>(data[2 * index + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

// One pixel wide, with its start point and without its end point.
QPen linePen(QColor colour)
{
    QPen pen(colour, 0);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

} // namespace

void drawScopeTrace(QImage &image, const std::byte *data, std::int32_t length)
{
    const int width = image.width();
    const int height = image.height();
    const int samples = data && length > 0 ? length / 2 : 0;
    const int segments = std::min(width - 2 * ScopeMargin, samples - 1);
    const int zeroRow = (height - 2 * ScopeMargin) / 2;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(QPoint(ScopeMargin, ScopeMargin), QPoint(width - ScopeMargin - 1, height - ScopeMargin - 1)),
                     Qt::black);
    painter.setPen(linePen(QColor(0, 128, 0)));
    painter.drawLine(ScopeMargin, zeroRow, width - ScopeMargin, zeroRow);
    if (segments < 1)
        return;

    QVarLengthArray<QPoint, 256> trace(segments + 1);
    for (int i = 0; i <= segments; ++i)
        trace[i] = QPoint(i + ScopeMargin, zeroRow + sampleAt(data, i) / ScopeDivisor);
    painter.setPen(linePen(Qt::white));
    painter.drawPolyline(trace.constData(), static_cast<int>(trace.size()));
}

void drawScopeFrame(QImage &image, QColor shadow, QColor highlight)
{
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    QPainter painter(&image);
    for (int inset = 0; inset < ScopeMargin; ++inset) {
        painter.setPen(shadow);
        painter.drawLine(inset, inset, right - inset, inset);
        painter.drawLine(inset, inset, inset, bottom - inset);
        painter.setPen(highlight);
        painter.drawLine(inset, bottom - inset, right - inset, bottom - inset);
        painter.drawLine(right - inset, inset, right - inset, bottom - inset);
    }
}
