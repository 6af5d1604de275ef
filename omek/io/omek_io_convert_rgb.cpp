// OmekIo's static RGB and monochrome converters of more than 8 bits a sample
// and their entries by byte order: those of the pixel library
// (omek/pixel/OmekRgbConvert.h) under the clip base class's names.

#include "omek/io/omek_io.h"
#include "omek/pixel/OmekRgbConvert.h"

// Each converter of this group makes one call into OmekPixelConvert and returns its bool as it
// came. No member of the clip is read or written, so the result depends on the arguments alone.
// Imports describe the input with in, inSize and one pitch, while exports put the pitch beside the
// output and also pass a written pointer. The Le and Be entries at the end mostly reuse the plain
// and Swap functions instead of having library functions of their own.
bool OmekIo::ImportCineonRgb10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp)
{
    return OmekPixelConvert::ImportCineonRgb10Be(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// The byte order is fixed by which member is called, not by an argument, so going from this form
// to ImportCineonRgb10Be means changing the call itself.
bool OmekIo::ImportCineonRgb10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp)
{
    return OmekPixelConvert::ImportCineonRgb10(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Has the same parameter list as ImportCineonRgb10Be. Picking the wrong one still compiles and
// shows only in the pixels, since nothing in the arguments states the channel order.
bool OmekIo::ImportCineonBgr10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp)
{
    return OmekPixelConvert::ImportCineonBgr10Be(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Kept apart from ImportCineonRgb10Be although both have the same parameters: they reach different
// library functions, so the two names must not be treated as aliases.
bool OmekIo::ImportDpxRgb10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp)
{
    return OmekPixelConvert::ImportDpxRgb10Be(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Shares its signature with ImportBgr10QemOld and differs from it only in the library function
// reached. The caller must already know which channel order the data has.
bool OmekIo::ImportRgb10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp)
{
    return OmekPixelConvert::ImportRgb10QemOld(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// The output buffer comes first and the input second, both as char pointers with an int size. Only
// the const on the input helps the compiler notice a swapped pair.
bool OmekIo::ImportBgr10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp)
{
    return OmekPixelConvert::ImportBgr10QemOld(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// The 10-bit mono imports have a separate library function for each byte order, unlike the 16-bit
// ones, where Be is an alias of the Swap form.
bool OmekIo::ImportCineonMono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp)
{
    return OmekPixelConvert::ImportCineonMono10Be(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// The little-endian partner of ImportCineonMono10Be. It goes to its own library function, so a
// change made behind one of the two does not reach the other through these members.
bool OmekIo::ImportCineonMono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp)
{
    return OmekPixelConvert::ImportCineonMono10Le(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// The first of six DPX mono 10-bit imports: Dpx, DpxV2 and DpxV2 with NoLb, each as Be and Le. All
// six have one signature and six different targets, so the packing variant and the byte order both
// have to be settled before the call.
bool OmekIo::ImportDpxMono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp)
{
    return OmekPixelConvert::ImportDpxMono10Be(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Returns a bool and no byte count, as the imports do in general. The size of the result has to
// come from what the caller knows of width, height and the output format.
bool OmekIo::ImportDpxMono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp)
{
    return OmekPixelConvert::ImportDpxMono10Le(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Separate from ImportDpxMono10Be even though the depth and the byte order in the names agree. The
// V2 choice is made by the caller, because no version number is passed down.
bool OmekIo::ImportDpxV2Mono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp)
{
    return OmekPixelConvert::ImportDpxV2Mono10Be(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// pitch, width and height are three ints in a row, so exchanged values compile without a warning.
// Keep the order the same in this signature and in the call below it.
bool OmekIo::ImportDpxV2Mono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp)
{
    return OmekPixelConvert::ImportDpxV2Mono10Le(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Differs from ImportDpxV2Mono10Be in its target alone. There is no flag for the NoLb variant, so
// code that picks an import must treat it as a case of its own.
bool OmekIo::ImportDpxV2Mono10BeNoLb(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                     int height, bool bottomUp)
{
    return OmekPixelConvert::ImportDpxV2Mono10BeNoLb(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Completes the six. Code that switches on the byte order has to do so within the same variant,
// which here means pairing with ImportDpxV2Mono10BeNoLb and not with ImportDpxV2Mono10Be.
bool OmekIo::ImportDpxV2Mono10LeNoLb(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                     int height, bool bottomUp)
{
    return OmekPixelConvert::ImportDpxV2Mono10LeNoLb(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Needs no matrix or range, while ExportMono12Be takes both, so the two directions cannot be
// called through one common parameter list.
bool OmekIo::ImportMono12Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp)
{
    return OmekPixelConvert::ImportMono12Be(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Has no byte order in its name and no Swap partner among these members. Data in another order
// needs another import, such as ImportDpxRgb12Be if its layout fits.
bool OmekIo::ImportRgb12(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp)
{
    return OmekPixelConvert::ImportRgb12(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// A separate call from ImportRgb12, because the parameters hold no channel count. Passing
// four-channel data to the three-channel import would not be noticed from the types.
bool OmekIo::ImportRgba12(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          bool bottomUp)
{
    return OmekPixelConvert::ImportRgba12(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Goes to a different library function from ImportRgb12. Equal depth and channels in the names do
// not make the two interchangeable.
bool OmekIo::ImportDpxRgb12Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp)
{
    return OmekPixelConvert::ImportDpxRgb12Be(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Selected by name like the others: neither the layout nor the byte order is in the arguments, so
// a reader that chooses this import must have worked out both from its own file header or
// settings.
bool OmekIo::ImportCineonRgb12P3Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                   bool bottomUp)
{
    return OmekPixelConvert::ImportCineonRgb12P3Be(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Reaches the same library function as ImportMono16Le. This name says only that no swap is asked
// for, while the Le name states the order of the data.
bool OmekIo::ImportMono16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          bool bottomUp)
{
    return OmekPixelConvert::ImportMono16(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Reaches the same function as ImportMono16Be. Swap is relative to the machine and Be is absolute,
// and the two agree only where the host is little-endian.
bool OmekIo::ImportMono16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp)
{
    return OmekPixelConvert::ImportMono16Swap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// With 16-bit samples a tightly packed RGB row takes 6 bytes a pixel, so 1920 pixels are 11520
// bytes. pitch is passed separately because rows in a file may be padded beyond that.
bool OmekIo::ImportRgb16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp)
{
    return OmekPixelConvert::ImportRgb16(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// The swapped form is a function of its own and not a flag, so a caller chooses once for the whole
// image and cannot mix byte orders between rows of one call.
bool OmekIo::ImportRgb16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp)
{
    return OmekPixelConvert::ImportRgb16Swap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Four 16-bit samples are 8 bytes a pixel against 6 for RGB, so a pitch worked out for ImportRgb16
// does not carry over to this call.
bool OmekIo::ImportRgba16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          bool bottomUp)
{
    return OmekPixelConvert::ImportRgba16(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Swapping the bytes inside a 16-bit sample is a different matter from reordering channels. That
// is why RGBA and ARGB each have a plain and a Swap form, four imports in all.
bool OmekIo::ImportRgba16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp)
{
    return OmekPixelConvert::ImportRgba16Swap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Has the same sample size and row length as ImportRgba16. A size check therefore cannot reveal
// that the wrong one of the two was called: only the colours and the alpha would be off.
bool OmekIo::ImportArgb16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          bool bottomUp)
{
    return OmekPixelConvert::ImportArgb16(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Reached under this name and as ImportArgb16Be. Pointing one of the two at another function would
// make them differ, so change both together.
bool OmekIo::ImportArgb16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp)
{
    return OmekPixelConvert::ImportArgb16Swap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Takes a single input pointer and a single pitch for planar data, so the caller must hand over
// the planes in one buffer. Planes held in separate allocations have to be joined first.
bool OmekIo::ImportRgb16Planar(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp)
{
    return OmekPixelConvert::ImportRgb16Planar(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Float samples are 4 bytes each, so a tightly packed RGB row takes 12 bytes a pixel, twice the
// figure for ImportRgb16.
bool OmekIo::ImportRgb32f(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          bool bottomUp)
{
    return OmekPixelConvert::ImportRgb32f(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// A float has to be reversed over all 4 bytes. 1.0 is 3F 80 00 00 in big-endian order and 00 00 80
// 3F in little-endian order, while a 16-bit swap of the first would give 80 3F 00 00, which is a
// different number.
bool OmekIo::ImportRgb32fSwap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp)
{
    return OmekPixelConvert::ImportRgb32fSwap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// At 16 bytes a pixel this layout reaches the limit of the int sizes first: 16384 by 8192 pixels
// take 2147483648 bytes, one more than a 32-bit int can hold.
bool OmekIo::ImportRgba32f(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp)
{
    return OmekPixelConvert::ImportRgba32f(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Also the target of ImportRgba32fBe through the library. The alpha sample is a float like the
// other three, so a row stays a plain run of 4-byte units.
bool OmekIo::ImportRgba32fSwap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp)
{
    return OmekPixelConvert::ImportRgba32fSwap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// The exports change the argument order: written follows out, and pitch stands next to outSize
// because it describes the rows being produced. An import call cannot be turned into an export
// call by changing the name alone.
bool OmekIo::ExportCineonRgb10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                 int height, bool bottomUp)
{
    // written is passed on as it came and is neither cleared nor tested here. Check the returned
    // bool before using the count, since this member gives it no value of its own on failure.
    return OmekPixelConvert::ExportCineonRgb10Be(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// Like its import, it has its own library function beside the Be form. Data written through this
// member should be read back with ImportCineonRgb10 and not with ImportCineonRgb10Be.
bool OmekIo::ExportCineonRgb10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp)
{
    return OmekPixelConvert::ExportCineonRgb10(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// Mono exports take a matrix and a range, which the RGB exports do not. As static members they
// have no clip to read mMatrix and mRange from, so the caller must supply both values.
bool OmekIo::ExportDpxMono10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportDpxMono10Be(out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                                               matrix, range);
}

// matrix and range are neighbouring ints, so exchanging them compiles. Their order is the same in
// all the mono exports and must stay the same in the forwarded call.
bool OmekIo::ExportDpxMono10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportDpxMono10Le(out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                                               matrix, range);
}

// The V2 choice is again in the name, so the member used for writing has to agree with the version
// the caller puts in the file header.
bool OmekIo::ExportDpxV2Mono10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                 int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportDpxV2Mono10Be(out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                                                 matrix, range);
}

// The little-endian V2 form, with a library function of its own. Its counterpart for reading is
// ImportDpxV2Mono10Le, not one of the NoLb imports.
bool OmekIo::ExportDpxV2Mono10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                 int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportDpxV2Mono10Le(out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                                                 matrix, range);
}

// bottomUp is a bool followed by two ints, and int converts to bool silently. A call that puts
// matrix in the place of bottomUp would still compile.
bool OmekIo::ExportMono12Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportMono12Be(out, written, outSize, pitch, in, inSize, width, height, bottomUp, matrix,
                                            range);
}

// Shares its library function with ExportMono16Le, including the matrix and range arguments, so
// both names give the same result for the same input.
bool OmekIo::ExportMono16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                          int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportMono16(out, written, outSize, pitch, in, inSize, width, height, bottomUp, matrix,
                                          range);
}

// Shares its library function with ExportMono16Be. The swap concerns how samples are stored, so
// matrix and range should be the same values as for the unswapped export.
bool OmekIo::ExportMono16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                              int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportMono16Swap(out, written, outSize, pitch, in, inSize, width, height, bottomUp, matrix,
                                              range);
}

// Keeps all three colour channels in the output, and accordingly the parameters end at bottomUp
// with no matrix or range.
bool OmekIo::ExportRgb12(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgb12(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// The output needs more room than with ExportRgb12 for the same width, so pitch and outSize must
// be worked out for four channels.
bool OmekIo::ExportRgba12(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                          int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgba12(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// A separate target from ExportRgb12, matching the split on the import side. The export has to be
// chosen together with the import that will read the data.
bool OmekIo::ExportDpxRgb12Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                              int height, bool bottomUp)
{
    return OmekPixelConvert::ExportDpxRgb12Be(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// inSize belongs to the source image and outSize to the encoded one, and only the output has a
// pitch. The caller therefore has no way to describe padding in the source rows.
bool OmekIo::ExportRgb16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgb16(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// The byte order is applied by the library while exporting. Swapping the buffer again after this
// call would undo it.
bool OmekIo::ExportRgb16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                             int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgb16Swap(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// For a width of 1920 the tightly packed output row is 1920 * 4 * 2 = 15360 bytes. A larger pitch
// is how a caller asks for padded rows.
bool OmekIo::ExportRgba16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                          int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgba16(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// The same library function also serves ExportRgba16Be, so a change of its parameters has to be
// followed in two places.
bool OmekIo::ExportRgba16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                              int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgba16Swap(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// The alpha position is decided by choosing this member over ExportRgba16. Both produce 8 bytes a
// pixel, so the sizes give no hint when the wrong one is used.
bool OmekIo::ExportArgb16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                          int height, bool bottomUp)
{
    return OmekPixelConvert::ExportArgb16(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// Combines the two independent choices, alpha position and byte order, in one name. Changing only
// one of them means moving to ExportArgb16 or to ExportRgba16Swap.
bool OmekIo::ExportArgb16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                              int height, bool bottomUp)
{
    return OmekPixelConvert::ExportArgb16Swap(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// Output rows take 12 bytes a pixel when tightly packed. ExportRgb32fLe is a second name for the
// same library function.
bool OmekIo::ExportRgb32f(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                          int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgb32f(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// Output rows take 16 bytes a pixel when tightly packed, so 1920 pixels need a pitch of at least
// 30720.
bool OmekIo::ExportRgba32f(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                           int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgba32f(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// The float exports break the naming pattern: the big-endian form calls a library function that is
// itself named Be, where the float imports go through Swap.
bool OmekIo::ExportRgb32fBe(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgb32fBe(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// Named Be on both sides of the call, so it does not depend on the alias rule that the 16-bit Be
// exports follow.
bool OmekIo::ExportRgba32fBe(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                             int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgba32fBe(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// The only converter of the group with two pitches, because both buffers hold 16-bit data but in
// rows of different length. For a width of 4 a planar row is 8 bytes and an interleaved RGB row is
// 24. Each pitch follows the size of its own buffer, and no written count is returned.
bool OmekIo::Rgb16Planar_To_Rgb16(char* out, int outSize, int pitchOut, const char* in, int inSize, int pitchIn,
                                  int width, int height, bool bottomUp)
{
    return OmekPixelConvert::Rgb16Planar_To_Rgb16(out, outSize, pitchOut, in, inSize, pitchIn, width, height, bottomUp);
}

// From here on the names state the byte order of the data. Le goes to the plain function and Be to
// the Swap one, which is right only on a little-endian host: on a big-endian one the two targets
// would have to trade places.
bool OmekIo::ImportMono16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp)
{
    return OmekPixelConvert::ImportMono16(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

bool OmekIo::ImportMono16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp)
{
    // A big-endian sample 0x1234 is stored as 12 34, which a little-endian machine loads as
    // 0x3412. The Swap function is called so that the value comes out as 0x1234 again.
    return OmekPixelConvert::ImportMono16Swap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Callers that know the order from a file header can use this name and ImportRgb16Be without
// reasoning about the host. That knowledge is kept in these entries.
bool OmekIo::ImportRgb16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp)
{
    return OmekPixelConvert::ImportRgb16(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Follows the rule of ImportMono16Be for three channels: each 16-bit sample is a unit of its own,
// and the order of the channels is not part of the swap.
bool OmekIo::ImportRgb16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp)
{
    return OmekPixelConvert::ImportRgb16Swap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// The plain function is enough because the data order and the host order agree, so the samples can
// be loaded as they stand.
bool OmekIo::ImportRgba16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp)
{
    return OmekPixelConvert::ImportRgba16(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Must stay the mirror of ExportRgba16Be. If only one of the two used Swap, data written and read
// back would return with its bytes exchanged.
bool OmekIo::ImportRgba16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp)
{
    return OmekPixelConvert::ImportRgba16Swap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Le describes the bytes inside a sample and says nothing about where alpha stands. ARGB data
// still needs this entry and not ImportRgba16Le.
bool OmekIo::ImportArgb16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp)
{
    return OmekPixelConvert::ImportArgb16(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Do not use this entry as a shortcut for reversed channels: a byte swap within 16-bit samples
// leaves alpha in its place.
bool OmekIo::ImportArgb16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp)
{
    return OmekPixelConvert::ImportArgb16Swap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Goes to the plain planar function. The planar layout has no Swap form among these members, so
// this entry has no Be partner.
bool OmekIo::ImportRgb16PlanarLe(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp)
{
    return OmekPixelConvert::ImportRgb16Planar(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// The order of the four bytes of a float matches the host in this case, so it shares the function
// behind ImportRgb32f.
bool OmekIo::ImportRgb32fLe(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp)
{
    return OmekPixelConvert::ImportRgb32f(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Uses the Swap function, while ExportRgb32fBe calls a library function named Be. The two still
// have to agree on the byte order, so look at both targets when changing either.
bool OmekIo::ImportRgb32fBe(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp)
{
    return OmekPixelConvert::ImportRgb32fSwap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// An alias like ImportRgb32fLe, with the extra alpha sample. It returns exactly what ImportRgba32f
// returns for the same arguments.
bool OmekIo::ImportRgba32fLe(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp)
{
    return OmekPixelConvert::ImportRgba32f(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// Getting the order wrong does not fail by itself: most 4-byte patterns are valid floats, so
// unswapped data would give strange values and not an error.
bool OmekIo::ImportRgba32fBe(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp)
{
    return OmekPixelConvert::ImportRgba32fSwap(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

// matrix and range pass through the byte-order entries as well. The aliases add no defaults, so
// callers choose them just as for ExportMono16.
bool OmekIo::ExportMono16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportMono16(out, written, outSize, pitch, in, inSize, width, height, bottomUp, matrix,
                                          range);
}

bool OmekIo::ExportMono16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int matrix, int range)
{
    // Swap turns the host's little-endian samples into big-endian ones: 0x1234 has to leave as the
    // bytes 12 34.
    return OmekPixelConvert::ExportMono16Swap(out, written, outSize, pitch, in, inSize, width, height, bottomUp, matrix,
                                              range);
}

// Pairs with ImportRgb16Le. The plain function writes samples in host order, which is the promised
// order on a little-endian machine.
bool OmekIo::ExportRgb16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                           int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgb16(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// written keeps its meaning under the alias, since the pointer is handed on as it is. Swapping
// bytes does not change the number of bytes.
bool OmekIo::ExportRgb16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                           int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgb16Swap(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// Must move together with ExportRgba16Be if the host assumption ever changes. Altering one alone
// would leave both names writing the same order.
bool OmekIo::ExportRgba16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgba16(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// Byte order is the only difference from ExportRgba16Le, so pitch and outSize worked out for one
// are valid for the other.
bool OmekIo::ExportRgba16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgba16Swap(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// Keeps the ARGB order of ExportArgb16. The suffix only fixes how each sample is stored.
bool OmekIo::ExportArgb16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp)
{
    return OmekPixelConvert::ExportArgb16(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// The last of the exports that use a Swap function. The float entries that follow exist only as
// Le, because the Be float exports already have that name in the library.
bool OmekIo::ExportArgb16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp)
{
    return OmekPixelConvert::ExportArgb16Swap(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// Adds the explicit little-endian name to the plain float export, so that a caller can choose
// between this and ExportRgb32fBe by suffix.
bool OmekIo::ExportRgb32fLe(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgb32f(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

// Completes the set for four float channels. As with the other aliases, code that behaves
// differently from ExportRgba32f must not be added here without separating the names.
bool OmekIo::ExportRgba32fLe(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                             int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgba32f(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}
