// OmekImageImport and OmekImageExport convert one picture between a stored
// pixel type and the media library's internal image (16-bit R, G, B, A,
// 8 bytes a pixel) without a clip object: the caller describes the raster.
// They pick, by pixel type, the converters a clip's ImportImage and
// ExportImage use. Pixel types without a converter here fail with a logged
// reason.
#pragma once

#include <string>

class OmekImageImport {
public:
    OmekImageImport(int pixel, int width, int height, int linePitch, bool bottomUp, int matrix, int range,
                    int debayer, bool variableSize);
    virtual ~OmekImageImport();
    // out must hold width x height x 8 bytes.
    virtual bool ToRgba16(char* out, const char* in, int inSize);

private:
    int mPixel, mX, mY, mLinePitch;
    bool mBottomUp;
    int mMatrix, mRange, mDebayer;
    bool mVariableSize;
};

class OmekImageExport {
public:
    OmekImageExport(int pixel, int width, int height, int linePitch, bool bottomUp, int matrix, int range,
                    int setting, const char* text);
    virtual ~OmekImageExport();
    // in holds width x height x 8 bytes; *written receives the bytes stored.
    virtual bool FromRgba16(char* out, int* written, const char* in);

private:
    int mPixel, mX, mY, mLinePitch;
    bool mBottomUp;
    int mMatrix, mRange, mSetting;
    std::string mText;
};
