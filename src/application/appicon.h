#pragma once

#include <QIcon>
#include <QImage>

// The application's icon, 32 x 32, pure red on transparent: a thick band
// from the top-left corner down to the bottom-right, where it meets an
// 8-pixel band along the bottom edge and one along the right edge, so that
// it reads as an arrow going down and to the right into a corner.
QImage applicationIconImage();
QIcon applicationIcon();
