// OmekIo's Y'CbCr 4:2:2 converters: those of the pixel library
// (omek/pixel/OmekYuvConvert.h) under the clip base class's names. The
// members pass the clip's colour matrix and range.

#include "omek/io/omek_io.h"
#include "omek/pixel/OmekSse2Convert.h"
#include "omek/pixel/OmekYuvConvert.h"

// The converters of this group come in two kinds. Those with matrix and range parameters use the
// values they are given, and the rest add the clip's mMatrix and mRange as the last two arguments.
// This one is of the first kind and handles a single row: it gets no buffer sizes, so the caller
// must make sure that both rows are long enough for width.
bool OmekIo::CppImportYuv8(char* outRow, const char* inRow, int width, int matrix, int range)
{
    return OmekPixelConvert::CppImportYuv8(outRow, inRow, width, matrix, range);
}

// A row function like CppImportYuv8, with no pitch, height or bottomUp. Stepping through the image
// and turning it over are left to the caller's loop.
bool OmekIo::CppImportYuv16Be(char* outRow, const char* inRow, int width, int matrix, int range)
{
    return OmekPixelConvert::CppImportYuv16Be(outRow, inRow, width, matrix, range);
}

// Works on a whole image, so it takes pitch, height and bottomUp, but still no buffer sizes. The
// caller has to check beforehand that in holds pitch * height bytes. No processor test is made
// here, so use it only where SSE2 is available.
bool OmekIo::Sse2ImportYuv8(char* out, const char* in, int pitch, int width, int height, bool bottomUp, int matrix,
                            int range)
{
    return OmekPixelConvert::Sse2ImportYuv8(out, in, pitch, width, height, bottomUp, matrix, range);
}

// Has the same parameters as Sse2ImportYuv8 but expects 16-bit samples. A pitch taken from 8-bit
// data would be about half of what a row needs.
bool OmekIo::Sse2ImportYuv16Be(char* out, const char* in, int pitch, int width, int height, bool bottomUp, int matrix,
                               int range)
{
    return OmekPixelConvert::Sse2ImportYuv16Be(out, in, pitch, width, height, bottomUp, matrix, range);
}

// Reads mMatrix and mRange at the time of the call, so the clip's colour settings must be in place
// before the first frame is converted. A later change applies to later calls only.
bool OmekIo::ImportYuv8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                        bool bottomUp)
{
    return OmekPixelConvert::ImportYuv8(out, outSize, in, inSize, pitch, width, height, bottomUp, mMatrix, mRange);
}

// Differs from ImportYuv8 in the library function alone. In 4:2:2 data both forms average 2 bytes
// a pixel, so the buffer size cannot show which order the samples have.
bool OmekIo::ImportYuy2(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                        bool bottomUp)
{
    return OmekPixelConvert::ImportYuy2(out, outSize, in, inSize, pitch, width, height, bottomUp, mMatrix, mRange);
}

// The checked counterpart of Sse2ImportYuv16Be in its parameters: it passes outSize and inSize
// along and takes the colour settings from the clip.
bool OmekIo::ImportYuv16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp)
{
    return OmekPixelConvert::ImportYuv16Be(out, outSize, in, inSize, pitch, width, height, bottomUp, mMatrix, mRange);
}

// Because the settings come from members, two clips can give different RGB for the same input
// bytes. Compare mMatrix and mRange first when the results disagree.
bool OmekIo::ImportCineonYuv10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp)
{
    return OmekPixelConvert::ImportCineonYuv10Be(out, outSize, in, inSize, pitch, width, height, bottomUp, mMatrix,
                                                 mRange);
}

// 4:2:2 carries 4 samples for 2 pixels, so at 10 bits a pair of pixels needs 40 bits. How these
// are padded depends on the packing, which is why each 10-bit layout has an import of its own.
bool OmekIo::ImportYuv10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp)
{
    return OmekPixelConvert::ImportYuv10(out, outSize, in, inSize, pitch, width, height, bottomUp, mMatrix, mRange);
}

// Separate from ImportCineonYuv10Be with the same signature, so the caller has to choose by file
// type.
bool OmekIo::ImportDpxYuv10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp)
{
    return OmekPixelConvert::ImportDpxYuv10Be(out, outSize, in, inSize, pitch, width, height, bottomUp, mMatrix,
                                              mRange);
}

// Has its own library function and is not a swapped alias, in contrast to the 16-bit Le and Be
// names of the RGB converters.
bool OmekIo::ImportDpxYuv10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp)
{
    return OmekPixelConvert::ImportDpxYuv10Le(out, outSize, in, inSize, pitch, width, height, bottomUp, mMatrix,
                                              mRange);
}

// Uses the clip's current settings like the other imports. Nothing in the call marks the data as
// belonging to this layout, so the selection must be made earlier.
bool OmekIo::ImportYuv10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp)
{
    return OmekPixelConvert::ImportYuv10QemOld(out, outSize, in, inSize, pitch, width, height, bottomUp, mMatrix,
                                               mRange);
}

// The matching exports are ExportDNxPackedYuv10 and its Filter form. Only the first of them takes
// its settings from the clip, as this import does.
bool OmekIo::ImportDNxPackedYuv10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp)
{
    return OmekPixelConvert::ImportDNxPackedYuv10(out, outSize, in, inSize, pitch, width, height, bottomUp, mMatrix,
                                                  mRange);
}

// Ignores the clip's mMatrix and mRange and uses the arguments, while ExportYuy2_10 uses the
// members. For a consistent round trip the caller must pass the same values that the exporting
// clip holds.
bool OmekIo::ImportYuy2_10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ImportYuy2_10(out, outSize, in, inSize, pitch, width, height, bottomUp, matrix, range);
}

// Follows ImportYuy2_10 in taking its settings as arguments. The two differ in the order of luma
// and chroma, so a mix-up keeps the sizes right and spoils the picture.
bool OmekIo::ImportUyvy_10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ImportUyvy_10(out, outSize, in, inSize, pitch, width, height, bottomUp, matrix, range);
}

// In the exports pitch describes the output rows and written is passed through untouched. The
// clip's settings are appended last, so that writing uses the same matrix and range as ImportYuv8
// on this clip.
bool OmekIo::ExportYuv8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                        int height, bool bottomUp)
{
    return OmekPixelConvert::ExportYuv8(out, written, outSize, pitch, in, inSize, width, height, bottomUp, mMatrix,
                                        mRange);
}

// Should be read back with ImportYuv16Be under the same mMatrix and mRange. The output itself is
// only samples, so the settings have to be kept elsewhere.
bool OmekIo::ExportYuv16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                           int height, bool bottomUp)
{
    return OmekPixelConvert::ExportYuv16Be(out, written, outSize, pitch, in, inSize, width, height, bottomUp, mMatrix,
                                           mRange);
}

// Has a library function of its own beside the Be form, so the two byte orders are not tied
// together by a Swap alias.
bool OmekIo::ExportYuv16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                           int height, bool bottomUp)
{
    return OmekPixelConvert::ExportYuv16Le(out, written, outSize, pitch, in, inSize, width, height, bottomUp, mMatrix,
                                           mRange);
}

// Converts with the clip's settings. ExportCineonYuv10BeFilter does not, so moving a call from one
// to the other can change the colours unless mMatrix and mRange are passed on.
bool OmekIo::ExportCineonYuv10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                 int height, bool bottomUp)
{
    return OmekPixelConvert::ExportCineonYuv10Be(out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                                                 mMatrix, mRange);
}

// The Filter exports take matrix and range explicitly. Both are ints after bottomUp and must be
// given in that order, since a swapped pair compiles.
bool OmekIo::ExportCineonYuv10BeFilter(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                       int width, int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportCineonYuv10BeFilter(out, written, outSize, pitch, in, inSize, width, height,
                                                       bottomUp, matrix, range);
}

// Pairs with ImportYuv10. Both read the same two members, so changing the settings between export
// and import shifts the colours.
bool OmekIo::ExportYuv10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp)
{
    return OmekPixelConvert::ExportYuv10(out, written, outSize, pitch, in, inSize, width, height, bottomUp, mMatrix,
                                         mRange);
}

// Same buffers and count as ExportYuv10, and a different library function. The filter is chosen by
// calling this member, not by a setting of the clip.
bool OmekIo::ExportYuv10Filter(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportYuv10Filter(out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                                               matrix, range);
}

// Takes no colour arguments, so a caller that needs other settings for one image must change the
// clip or use ExportDpxYuv10BeFilter.
bool OmekIo::ExportDpxYuv10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                              int height, bool bottomUp)
{
    return OmekPixelConvert::ExportDpxYuv10Be(out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                                              mMatrix, mRange);
}

// Only the big-endian DPX layout has a Filter form in this group, so a caller offering filtering
// has to treat ExportDpxYuv10Le as a separate case.
bool OmekIo::ExportDpxYuv10BeFilter(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportDpxYuv10BeFilter(out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                                                    matrix, range);
}

// Uses the clip's settings just as the Be form does, so the two outputs should differ in storage
// and not in colour.
bool OmekIo::ExportDpxYuv10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                              int height, bool bottomUp)
{
    return OmekPixelConvert::ExportDpxYuv10Le(out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                                              mMatrix, mRange);
}

// Reads mMatrix and mRange, which makes it the direct counterpart of ImportDNxPackedYuv10 on the
// same clip.
bool OmekIo::ExportDNxPackedYuv10(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp)
{
    return OmekPixelConvert::ExportDNxPackedYuv10(out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                                                  mMatrix, mRange);
}

// Leaves the clip's settings unread. To get the colours of ExportDNxPackedYuv10, pass that clip's
// mMatrix and mRange.
bool OmekIo::ExportDNxPackedYuv10Filter(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                        int width, int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportDNxPackedYuv10Filter(out, written, outSize, pitch, in, inSize, width, height,
                                                        bottomUp, matrix, range);
}

// Takes its settings from the clip although ImportYuy2_10 expects them as arguments, so the two
// signatures are not mirror images.
bool OmekIo::ExportYuy2_10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                           int height, bool bottomUp)
{
    return OmekPixelConvert::ExportYuy2_10(out, written, outSize, pitch, in, inSize, width, height, bottomUp, mMatrix,
                                           mRange);
}

// The same split applies as for ExportYuy2_10: export by members, import by arguments. Keep
// mMatrix before mRange, the order in which every call of this group passes them.
bool OmekIo::ExportUyvy_10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                           int height, bool bottomUp)
{
    return OmekPixelConvert::ExportUyvy_10(out, written, outSize, pitch, in, inSize, width, height, bottomUp, mMatrix,
                                           mRange);
}
