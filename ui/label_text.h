// What a label of the window shows: its text, the label sized to it (the
// font decides the width), and numbers as signed decimal integers without
// grouping, its change raised to assistive technology as a value's. For
// the window's own handlers and its stream's alike.
#pragma once

#include <cstdint>

class QLabel;

void sizeToText(QLabel *label);
void showNumber(QLabel *label, std::int64_t value);
