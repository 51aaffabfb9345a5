// The scope trace as its drawing rule fixes it, built independently of the
// program's rasteriser, and a comparison that names the first pixel that
// breaks the rule.
//
// Every segment joins neighbouring columns (dx = 1), so each one is either a
// single start pixel (|dy| <= 1) or a run of |dy| rows, one pixel each, from
// the start row up to but not including the end row, each in the column
// nearer to the ideal line. A row the ideal line crosses exactly midway is a
// tie: a correct one-pixel line may put that pixel in either column, so the
// comparison accepts either, but not neither.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <vector>

namespace scope_reference {

inline constexpr QRgb Black = qRgb(0, 0, 0);
inline constexpr QRgb Green = qRgb(0, 128, 0);
inline constexpr QRgb White = qRgb(255, 255, 255);

// The samples as the stream carries them: 16-bit little-endian.
QByteArray sampleBytes(const std::vector<std::int16_t> &samples);

struct Tie {
    QPoint nearer;  // the start column's pixel of the row
    QPoint farther; // the end column's pixel of the row
};

struct ExpectedTrace {
    QImage image;          // every pixel as the rule fixes it; a tie's pixels hold what lies beneath
    std::vector<Tie> ties; // rows where either column is right
};

// What drawing bytes over before must give. Odd trailing bytes are ignored,
// as the rule counts whole samples only.
ExpectedTrace expectTrace(const QImage &before, const QByteArray &bytes);

// Empty when actual is what expected allows; else the first pixel that is
// not, with what it is and what it should be.
QString mismatch(const QImage &actual, const ExpectedTrace &expected);

} // namespace scope_reference
