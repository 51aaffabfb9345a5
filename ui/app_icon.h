// The program's own icon: a 32 x 32 picture of a receiver in the 16 standard
// colours, drawn here.
#pragma once

#include <QIcon>
#include <QImage>

// 32 x 32, indexed, a colour table of exactly 16 colours; transparent where
// the picture is empty.
QImage applicationIconImage();
QIcon applicationIcon();
