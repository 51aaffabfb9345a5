#include "scope_trace.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr QRgb Black = qRgb(0, 0, 0);
constexpr QRgb Green = qRgb(0, 128, 0);
constexpr QRgb White = qRgb(255, 255, 255);

int sampleAt(const std::byte *samples, int index)
{
    const auto low = std::to_integer<unsigned>(samples[2 * index]);
    const auto high = std::to_integer<unsigned>(samples[2 * index + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

void plot(QImage &image, int x, int y, QRgb colour)
{
    if (x >= 0 && x < image.width() && y >= 0 && y < image.height())
        reinterpret_cast<QRgb *>(image.scanLine(y))[x] = colour;
}

// t / steps of the way along distance, to the nearest pixel.
int share(int distance, int t, int steps)
{
    const int magnitude = (2 * std::abs(distance) * t + steps) / (2 * steps);
    return distance < 0 ? -magnitude : magnitude;
}

// Our own rasteriser, not QPainter's: Qt's cosmetic lines swap the ends of
// some lines, so the point they leave out is not always the end point.
void drawLine(QImage &image, QPoint from, QPoint to, QRgb colour)
{
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    const int steps = std::max(std::abs(dx), std::abs(dy));
    for (int t = 0; t < steps; ++t)
        plot(image, from.x() + share(dx, t, steps), from.y() + share(dy, t, steps), colour);
}

void fill(QImage &image, QRect area, QRgb colour)
{
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(line + area.left(), line + area.right() + 1, colour);
    }
}

} // namespace

void drawScopeTrace(QImage &image, const std::byte *samples, std::int32_t length)
{
    const int width = image.width();
    const int height = image.height();
    const int count = samples && length > 0 ? length / 2 : 0;
    const int segments = std::min(width - 2 * ScopeMargin, count - 1);
    const int zeroRow = (height - 2 * ScopeMargin) / 2;

    fill(image, QRect(QPoint(ScopeMargin, ScopeMargin), QPoint(width - ScopeMargin - 1, height - ScopeMargin - 1)),
         Black);
    drawLine(image, QPoint(ScopeMargin, zeroRow), QPoint(width - ScopeMargin, zeroRow), Green);
    if (segments < 1)
        return;
    QPoint from(ScopeMargin, zeroRow + sampleAt(samples, 0) / ScopeDivisor);
    for (int i = 1; i <= segments; ++i) {
        const QPoint to(i + ScopeMargin, zeroRow + sampleAt(samples, i) / ScopeDivisor);
        drawLine(image, from, to, White);
        from = to;
    }
}

void drawScopeFrame(QImage &image, QRgb shadow, QRgb highlight)
{
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    for (int inset = 0; inset < ScopeMargin; ++inset) {
        fill(image, QRect(QPoint(inset, inset), QPoint(right - inset, inset)), shadow);
        fill(image, QRect(QPoint(inset, inset), QPoint(inset, bottom - inset)), shadow);
        fill(image, QRect(QPoint(inset, bottom - inset), QPoint(right - inset, bottom - inset)), highlight);
        fill(image, QRect(QPoint(right - inset, inset), QPoint(right - inset, bottom - inset)), highlight);
    }
}
