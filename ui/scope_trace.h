// The oscilloscope picture of one stream buffer: signed 16-bit little-endian
// samples drawn as a white trace over a green zero line on black, one sample
// per pixel column, 700 sample units per pixel row.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

inline constexpr int ScopeMargin = 2;
inline constexpr int ScopeDivisor = 700;

// Both draw only into image, which must be of QImage::Format_RGB32.

// Clears the face inside the two bevels and draws the trace of length bytes
// at samples (whole samples only; fewer than two draw no trace). Every line
// is one pixel wide and covers its start point but not its end point; points
// that fall outside the image are cut off.
void drawScopeTrace(QImage &image, const std::byte *samples, std::int32_t length);

// Draws the panel's two lowered bevels on its outer two pixels.
void drawScopeFrame(QImage &image, QRgb shadow, QRgb highlight);
