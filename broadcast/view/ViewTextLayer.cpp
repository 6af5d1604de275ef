/*
 * Turns texts into quads over a shared glyph atlas and sends them to GL together. Add fetches each
 * character's glyph through GlyphOf, which draws and uploads it on first use, and appends the
 * quad's vertices and colours; Draw sends both arrays and empties them. Glyph positions hold only
 * for the atlas's present contents, so the shelves and every face's glyph table are reset
 * together. GlyphOf itself calls Draw when the atlas is full, so Add too can issue GL calls and
 * needs the context then.
 */
#include "broadcast/view/ViewTextLayer.h"

#include <QFontMetricsF>
#include <QImage>
#include <QOpenGLContext>
#include <QPainter>

#include <cmath>

namespace bc {

namespace {

// The atlas: one alpha texture, filled in shelves of glyphs.
constexpr int kAtlasSize = 1024;
// Room around each glyph, so that antialiased edges beyond the glyph's
// bounding box are kept and neighbours do not bleed into each other.
constexpr int kPad = 2;

}  // namespace

ViewTextLayer::ViewTextLayer() = default;

ViewTextLayer::~ViewTextLayer()
{
    Release();
}

void ViewTextLayer::Release()
{
    if (mAtlas != 0 && QOpenGLContext::currentContext()) {
        const GLuint name = mAtlas;
        glDeleteTextures(1, &name);
    }
    mAtlas = 0;
    // Widths and the faces themselves stay: they do not depend on the atlas, and references from
    // Metrics remain valid.
    for (auto& face : mFaces)
        face->glyphs.clear();
    mShelfX = mShelfY = mShelfHeight = 0;
    mVertices.clear();
    mColours.clear();
}

ViewTextLayer::Face& ViewTextLayer::FaceOf(const QFont& font)
{
    auto it = mFaces.find(font);
    if (it == mFaces.end())
        it = mFaces.insert(font, std::make_shared<Face>(font));
    return **it;
}

const QFontMetrics& ViewTextLayer::Metrics(const QFont& font)
{
    return FaceOf(font).metrics;
}

int ViewTextLayer::Width(const QFont& font, const QString& text)
{
    Face& face = FaceOf(font);
    auto it = face.widths.find(text);
    if (it != face.widths.end())
        return *it;
    // Running timecodes make a new text every frame: the cache starts
    // afresh rather than growing.
    if (face.widths.size() > 2048)
        face.widths.clear();
    // The cache holds at most 2049 texts: at 2048 a new one is still added, the next finds 2049
    // and clears first.
    return *face.widths.insert(text, face.metrics.horizontalAdvance(text));
}

bool ViewTextLayer::MakeAtlas()
{
    if (mAtlas != 0)
        return true;
    if (!QOpenGLContext::currentContext())
        return false;
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0)
        return false;
    glBindTexture(GL_TEXTURE_2D, name);
    // Without mipmaps the default minifying filter would leave the texture incomplete; nearest
    // also fits quads laid texel on pixel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const std::vector<std::uint8_t> clear(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, kAtlasSize, kAtlasSize, 0, GL_ALPHA, GL_UNSIGNED_BYTE, clear.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    mAtlas = name;
    return true;
}

const ViewTextLayer::Glyph* ViewTextLayer::GlyphOf(Face& face, uint character)
{
    auto it = face.glyphs.find(character);
    if (it != face.glyphs.end())
        return &*it;
    const QString text = QString::fromUcs4(&character, 1);
    Glyph glyph;
    glyph.advance = QFontMetricsF(face.font).horizontalAdvance(text);
    const QRect box = face.metrics.boundingRect(text);
    if (!box.isEmpty()) {
        const int width = box.width() + 2 * kPad, height = box.height() + 2 * kPad;
        if (width > kAtlasSize || height > kAtlasSize)
            return nullptr;
        // The next shelf starts below the tallest glyph of this one: with mShelfX at 1015, a glyph
        // 14 wide would reach 1029, past 1024.
        if (mShelfX + width > kAtlasSize) {
            mShelfX = 0;
            mShelfY += mShelfHeight;
            mShelfHeight = 0;
        }
        if (mShelfY + height > kAtlasSize) {
            // Full: what is queued is drawn with the glyphs it refers to,
            // then the atlas starts afresh.
            Draw();
            // All faces, not just this one, since they share the atlas and their positions are
            // about to be overwritten.
            for (auto& other : mFaces)
                other->glyphs.clear();
            mShelfX = mShelfY = mShelfHeight = 0;
        }
        if (!MakeAtlas())
            return nullptr;
        QImage image(width, height, QImage::Format_Alpha8);
        image.fill(0);
        {
            // The inner scope ends the painter before the pixels are read for the upload.
            QPainter painter(&image);
            painter.setFont(face.font);
            painter.setPen(Qt::white);
            // Puts the box's top left corner at (2, 2): a box with left -1 and top -12 gets its
            // baseline origin at (3, 14).
            painter.drawText(QPoint(kPad - box.left(), kPad - box.top()), text);
        }
        glBindTexture(GL_TEXTURE_2D, mAtlas);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Scan lines are padded to 4 bytes: an image 14 wide has 16 per line, and at one byte per
        // pixel that is also the row length in pixels.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, image.bytesPerLine());
        glTexSubImage2D(GL_TEXTURE_2D, 0, mShelfX, mShelfY, width, height, GL_ALPHA, GL_UNSIGNED_BYTE,
                        image.constBits());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glyph.x = mShelfX;
        glyph.y = mShelfY;
        glyph.width = width;
        glyph.height = height;
        glyph.left = box.left() - kPad;
        glyph.top = box.top() - kPad;
        mShelfX += width;
        mShelfHeight = std::max(mShelfHeight, height);
    }
    return &*face.glyphs.insert(character, glyph);
}

void ViewTextLayer::Add(const QPoint& origin, const QString& text, const QFont& font, const QColor& colour)
{
    if (text.isEmpty())
        return;
    Face& face = FaceOf(font);
    const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                                  static_cast<std::uint8_t>(colour.blue()), static_cast<std::uint8_t>(colour.alpha())};
    const float unit = 1.0f / kAtlasSize;
    // Kept fractional and rounded per glyph: with advances of 7.4, the pens 0, 7.4 and 14.8 land
    // on 0, 7 and 15, where rounded advances would give 14.
    double pen = origin.x();
    for (const uint character : text.toUcs4()) {
        const Glyph* glyph = GlyphOf(face, character);
        if (!glyph)
            continue;
        if (glyph->width > 0) {
            // Whole pixels: the glyph lands texel on pixel, as it was drawn.
            const float x = static_cast<float>(std::lround(pen) + glyph->left);
            const float y = static_cast<float>(origin.y() + glyph->top);
            const float w = static_cast<float>(glyph->width), h = static_cast<float>(glyph->height);
            const float s = glyph->x * unit, t = glyph->y * unit, s2 = (glyph->x + glyph->width) * unit,
                        t2 = (glyph->y + glyph->height) * unit;
            const float quad[16] = {x, y, s, t, x + w, y, s2, t, x + w, y + h, s2, t2, x, y + h, s, t2};
            // Four vertices of four floats, matched below by four colours of four bytes; Draw
            // counts vertices from the colours, so both must grow together.
            mVertices.insert(mVertices.end(), quad, quad + 16);
            for (int i = 0; i < 4; ++i)
                mColours.insert(mColours.end(), rgba, rgba + 4);
        }
        pen += glyph->advance;
    }
}

void ViewTextLayer::Draw()
{
    if (mColours.empty() || mAtlas == 0) {
        mVertices.clear();
        mColours.clear();
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, mAtlas);
    // The atlas has alpha only, so modulating keeps the vertex colour and scales its alpha by the
    // glyph's coverage.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // These are addresses in client memory, read during glDrawArrays: no array buffer may be
    // bound, and the vectors must stay unchanged until then.
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), mVertices.data());
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), mVertices.data() + 2);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, mColours.data());
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(mColours.size() / 4));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    mVertices.clear();
    mColours.clear();
}

}  // namespace bc
