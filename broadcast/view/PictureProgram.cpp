#include "broadcast/view/PictureProgram.h"

#include "omek/pixel/Csc.h"

#include <QGenericMatrix>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QVector3D>

namespace bc {

namespace {

// Only the two coordinates the planes are sampled at are interpolated.
const char kVertex[] = R"(
varying vec2 at;
void main()
{
    at = gl_MultiTexCoord0.st;
    gl_Position = ftransform();
}
)";

// Samples are 0..1 for 0..255: the matrix of the byte scale applies to the
// differences from black and from the chroma midpoint on that scale.
const char kFragment[] = R"(
uniform sampler2D planeY;
uniform sampler2D planeCb;
uniform sampler2D planeCr;
uniform mat3 matrix;
uniform vec3 offsets;
varying vec2 at;
void main()
{
    vec3 ycc = vec3(texture2D(planeY, at).r, texture2D(planeCb, at).r, texture2D(planeCr, at).r) - offsets;
    gl_FragColor = vec4(clamp(matrix * ycc, 0.0, 1.0), 1.0);
}
)";

}  // namespace

PictureProgram::PictureProgram() = default;

PictureProgram::~PictureProgram() = default;

bool PictureProgram::Create()
{
    mpProgram.reset();
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || context->format().majorVersion() < 2 || !QOpenGLShaderProgram::hasOpenGLShaderPrograms(context))
        return false;
    const QemCore::Csc::Coeffs* c = QemCore::Csc::GetCoeffs(601, 2, 0);
    if (!c)
        return false;
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment) || !program->link())
        return false;
    float rows[9];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            rows[3 * r + k] = static_cast<float>(c->matrix[r][k]);
    program->bind();
    program->setUniformValue("planeY", 0);
    program->setUniformValue("planeCb", 1);
    program->setUniformValue("planeCr", 2);
    program->setUniformValue("matrix", QMatrix3x3(rows));
    program->setUniformValue("offsets", QVector3D(static_cast<float>(c->lumaOffset8) / 255.0f, 128.0f / 255.0f,
                                                  128.0f / 255.0f));
    program->release();
    mpProgram = std::move(program);
    return true;
}

void PictureProgram::Bind()
{
    if (mpProgram)
        mpProgram->bind();
}

void PictureProgram::Release()
{
    if (mpProgram)
        mpProgram->release();
}

bool PictureProgram::Supported()
{
    PictureProgram program;
    return program.Create();
}

}  // namespace bc
