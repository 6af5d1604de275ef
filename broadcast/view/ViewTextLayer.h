// bc::ViewTextLayer: the texts of the multi-channel display drawn in one
// batch from a glyph atlas. Each glyph of each font is drawn once, by a
// painter into an alpha texture; a text is then a row of textured quads
// tinted by its colour, and every text queued during a paint goes to GL in
// one draw, with the blending and texture state set once. A text that
// changes every frame (a running timecode) costs its quads, not a
// rasterisation.
//
// Texts are laid out by the fonts' glyph advances, without kerning (the
// display's texts are short upper-case labels and digits).
//
// GUI thread, with a context of the display's sharing group current for
// Draw and Release.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace bc {

class ViewTextLayer {
public:
    ViewTextLayer();
    ~ViewTextLayer();
    ViewTextLayer(const ViewTextLayer&) = delete;
    ViewTextLayer& operator=(const ViewTextLayer&) = delete;

    // The font's metrics (integer, as a painter measures), kept per font.
    const QFontMetrics& Metrics(const QFont& font);
    // The width of a text in a font (the metrics' advance), kept for the
    // texts measured again and again.
    int Width(const QFont& font, const QString& text);
    // Queues text with its baseline starting at origin (window
    // coordinates); nothing for an empty text.
    void Add(const QPoint& origin, const QString& text, const QFont& font, const QColor& colour);
    // Draws the queued texts in the order they came and empties the queue.
    void Draw();
    // Deletes the atlas texture in the current context and forgets the
    // glyphs (they are drawn again when needed).
    void Release();
    // Quads queued so far (for checks).
    int QueuedGlyphs() const { return static_cast<int>(mColours.size() / 16); }

private:
    struct Glyph {
        int x = 0, y = 0, width = 0, height = 0;  // in the atlas; 0 x 0 draws nothing
        int left = 0, top = 0;                     // from the pen position on the baseline
        double advance = 0.0;
    };
    struct Face {
        explicit Face(const QFont& f) : font(f), metrics(f) {}
        QFont font;
        QFontMetrics metrics;
        QHash<uint, Glyph> glyphs;
        QHash<QString, int> widths;
    };

    Face& FaceOf(const QFont& font);
    // The glyph of a character, drawn into the atlas when it is new; null
    // when the atlas has no room even after starting it afresh (then the
    // queue was drawn first).
    const Glyph* GlyphOf(Face& face, uint character);
    bool MakeAtlas();

    QHash<QFont, std::shared_ptr<Face>> mFaces;
    std::uint32_t mAtlas = 0;
    int mShelfX = 0, mShelfY = 0, mShelfHeight = 0;
    // Per queued vertex: x, y, s, t; and r, g, b, a.
    std::vector<float> mVertices;
    std::vector<std::uint8_t> mColours;
};

}  // namespace bc
