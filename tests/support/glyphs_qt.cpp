/*
 * Lays the text out with Qt and counts glyph index 0 over all the resulting runs.
 */
#include "tests/support/glyphs_qt.h"

#include <QGlyphRun>
#include <QTextLayout>

namespace keyharp::e2e {

int missing_glyphs(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Each call adds a line; the text is used up when the line is invalid.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            missing += glyph == 0 ? 1 : 0;
    return missing;
}

}  // namespace keyharp::e2e
