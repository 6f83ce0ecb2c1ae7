#pragma once
// The window's icon, as the window system's task bars and switchers show it.
// Main thread only (it makes pixmaps).

#include <QIcon>
#include <QImage>

#include <span>

namespace keyharp {

// The icon in the sizes that task bars and window switchers ask for (16 to
// 64 px); the 256 px picture is for the desktop's own launcher and is
// installed beside the desktop entry instead. An empty icon when none of the
// pictures can be read.
QIcon window_icon();

// A PNG file's picture as 32-bit ARGB, or a null image when the bytes are not
// a readable PNG. Any thread.
QImage decode_png(std::span<const unsigned char> bytes);

}  // namespace keyharp
