#pragma once
// Whether laid-out text finds real glyphs: glyph 0 is a font's empty box.

#include <QFont>
#include <QString>

namespace keyharp::e2e {

// How many characters of text, laid out in font as the window lays it out
// (with Qt's fallback to other faces for characters the font lacks), come
// out as the empty box.
int missing_glyphs(const QString& text, const QFont& font);

}  // namespace keyharp::e2e
