// The oscilloscope picture of one stream buffer: signed 16-bit little-endian
// samples drawn as a white trace over a green zero line on black, one sample
// per pixel column, 700 sample units per pixel row.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

inline constexpr int ScopeMargin = 2;
inline constexpr int ScopeDivisor = 700;

// Clears the face inside the two bevels and draws the trace of length bytes
// at data (whole samples only; a length below 2 draws no trace). Points that
// fall outside the image are cut off. Draws only into image.
void drawScopeTrace(QImage &image, const std::byte *data, std::int32_t length);

// Draws the panel's two lowered bevels on the outer two pixels.
void drawScopeFrame(QImage &image, QColor shadow, QColor highlight);
