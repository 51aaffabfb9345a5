#include "scope_trace.h"

#include "kv_contract.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr QRgb Black = qRgb(0, 0, 0);
constexpr QRgb Green = qRgb(0, 128, 0);
constexpr QRgb White = qRgb(255, 255, 255);

int sampleAt(const std::byte *samples, int index)
{
    return kv::pcmSample(std::to_integer<std::uint8_t>(samples[2 * index]),
                         std::to_integer<std::uint8_t>(samples[2 * index + 1]));
}

// The image's pixels, found once per drawing: QImage::scanLine() checks for
// a shared copy on every call. Our own rasteriser, not QPainter's: Qt's
// cosmetic lines swap the ends of some lines, so the point they leave out is
// not always the end point.
class Pixels {
public:
    explicit Pixels(QImage &image)
        : bits_(reinterpret_cast<QRgb *>(image.bits())), stride_(image.bytesPerLine() / qsizetype(sizeof(QRgb))),
          width_(image.width()), height_(image.height())
    {
    }
    void plot(int x, int y, QRgb colour)
    {
        if (x >= 0 && x < width_ && y >= 0 && y < height_)
            bits_[y * stride_ + x] = colour;
    }
    void fill(QRect area, QRgb colour)
    {
        area &= QRect(0, 0, width_, height_);
        if (area.isEmpty())
            return;
        // The first row pixel by pixel, the others copied from it: the
        // compiler does not vectorise the loop, the library's copy is.
        QRgb *first = bits_ + area.top() * stride_ + area.left();
        std::fill_n(first, area.width(), colour);
        for (int y = area.top() + 1; y <= area.bottom(); ++y)
            std::memcpy(bits_ + y * stride_ + area.left(), first, std::size_t(area.width()) * sizeof(QRgb));
    }
    // One pixel per step along the longer axis, the other coordinate
    // rounded as t * d / steps to the nearest, half away from the start; the
    // rounding is carried from step to step, so no step divides.
    void drawLine(QPoint from, QPoint to, QRgb colour)
    {
        const int dx = to.x() - from.x();
        const int dy = to.y() - from.y();
        const int steps = std::max(std::abs(dx), std::abs(dy));
        const int stepX = dx < 0 ? -1 : 1;
        const int stepY = dy < 0 ? -1 : 1;
        int x = from.x();
        int y = from.y();
        int restX = steps;
        int restY = steps;
        for (int t = 0; t < steps; ++t) {
            plot(x, y, colour);
            restX += 2 * std::abs(dx);
            if (restX >= 2 * steps) {
                restX -= 2 * steps;
                x += stepX;
            }
            restY += 2 * std::abs(dy);
            if (restY >= 2 * steps) {
                restY -= 2 * steps;
                y += stepY;
            }
        }
    }

private:
    QRgb *bits_;
    qsizetype stride_;
    int width_;
    int height_;
};

} // namespace

void drawScopeTrace(QImage &image, const std::byte *samples, std::int32_t length)
{
    const int width = image.width();
    const int height = image.height();
    const int count = samples && length > 0 ? length / 2 : 0;
    const int segments = std::min(width - 2 * ScopeMargin, count - 1);
    const int zeroRow = (height - 2 * ScopeMargin) / 2;

    Pixels pixels(image);
    pixels.fill(QRect(QPoint(ScopeMargin, ScopeMargin), QPoint(width - ScopeMargin - 1, height - ScopeMargin - 1)),
                Black);
    pixels.drawLine(QPoint(ScopeMargin, zeroRow), QPoint(width - ScopeMargin, zeroRow), Green);
    if (segments < 1)
        return;
    QPoint from(ScopeMargin, zeroRow + sampleAt(samples, 0) / ScopeDivisor);
    for (int i = 1; i <= segments; ++i) {
        const QPoint to(i + ScopeMargin, zeroRow + sampleAt(samples, i) / ScopeDivisor);
        pixels.drawLine(from, to, White);
        from = to;
    }
}

void drawScopeFrame(QImage &image, QRgb shadow, QRgb highlight)
{
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    Pixels pixels(image);
    for (int inset = 0; inset < ScopeMargin; ++inset) {
        pixels.fill(QRect(QPoint(inset, inset), QPoint(right - inset, inset)), shadow);
        pixels.fill(QRect(QPoint(inset, inset), QPoint(inset, bottom - inset)), shadow);
        pixels.fill(QRect(QPoint(inset, bottom - inset), QPoint(right - inset, bottom - inset)), highlight);
        pixels.fill(QRect(QPoint(right - inset, inset), QPoint(right - inset, bottom - inset)), highlight);
    }
}
