// bc::PictureProgram: the shader program that draws a planar 4:2:0 picture
// (three luminance textures: Y' on unit 0, Cb on unit 1, Cr on unit 2) as
// RGB, with the BT.601 limited-range matrix of the preview converter
// (QemCore::Csc, standard 601, range 2), so that the texture takes the
// decoder's picture as it comes and no BGRA copy is made. The vertex side
// applies the current modelview and projection matrices; the texture
// coordinates are taken as given (no texture matrix) and the picture is
// drawn as it is, without the current colour (a per-fragment multiply the
// display's pictures, always drawn white, do not need).
//
// GL 2.0 and later (GLSL 1.10). Made in the context current on the calling
// thread; usable in every context of its sharing group.
#pragma once

#include <memory>

class QOpenGLShaderProgram;

namespace bc {

class PictureProgram {
public:
    PictureProgram();
    ~PictureProgram();
    PictureProgram(const PictureProgram&) = delete;
    PictureProgram& operator=(const PictureProgram&) = delete;

    // Compiles and links the program in the current context; false (with
    // nothing made) without a context, below GL 2.0 or when the driver
    // refuses it.
    bool Create();
    bool IsValid() const { return mpProgram != nullptr; }
    void Bind();
    void Release();

    // Whether the current context can draw planar pictures: GL 2.0 and a
    // program that compiles and links.
    static bool Supported();

private:
    std::unique_ptr<QOpenGLShaderProgram> mpProgram;
};

}  // namespace bc
