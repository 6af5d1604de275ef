// Bayer mosaic converters: camera mosaics (one colour sample a pixel in a
// repeating 2 x 2 colour filter cell) into the internal image, by the
// directional demosaicer (OmekDebayer.h), by a nearest-neighbour fill of each
// cell or as a grey picture of the raw samples, and the internal image back
// into a mosaic.
//
// Colour filter patterns (cfa), the top-left cell read row by row:
// 1 GRBG, 2 RGGB, 3 GBRG, 4 BGGR. Debayer methods: -1 none (refused), 0 grey
// mosaic, 3 nearest neighbour, 1, 2, 4 and any other value the demosaicer
// with the method's parameter set.
//
// The argument contract is that of OmekPixelConvert.h. The clip base class
// offers the 16-bit little-endian, DPX 10-bit and nearest-neighbour imports
// as its static members of the same names (OmekIo::ImportBayer16Le ...),
// which the log lines carry. Any thread may call them.
#pragma once

namespace QemCore {
class Blob;
}

class OmekBayer {
public:
    // The component that pattern cfa holds at image position (x, y): r, g or
    // b, chosen by (y mod 2) x 2 + (x mod 2). 0 for a cfa outside 1..4.
    static unsigned GetSample(int cfa, unsigned r, unsigned g, unsigned b, int x, int y);

    // 16-bit little-endian mosaics (rows of at least 2 x width bytes). temp
    // (may be null) holds the bottom-up copy; the gains and black level go to
    // the demosaicer of method 4.
    static bool ImportBayer16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                bool bottomUp, int cfa, int debayer, QemCore::Blob* temp, double gainR, double gainG,
                                double gainB, int black);
    // Second-generation DPX 10-bit mosaics (three samples in a little-endian
    // word, bits 11-2, 21-12, 31-22), unpacked to a top-down 16-bit mosaic in
    // temp (or a buffer of the call) and imported as above.
    static bool ImportDpxV2Bayer10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                     int height, bool bottomUp, int cfa, int debayer, QemCore::Blob* temp, double gainR,
                                     double gainG, double gainB, int black);
    // Each 2 x 2 cell becomes (R, average of the greens, B) in all its pixels.
    static bool ImportMono16LeNearestNeighbor(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                              int height, bool bottomUp, int cfa);

    // Grey mosaics: R = G = B = the sample. Big-endian 16-bit samples, and
    // DPX 16-bit words (two samples in a big-endian 32-bit word, the even
    // column's in bits 15-0; even widths only).
    static bool ImportMono16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp);
    static bool ImportDpxMono16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp);

    // Mosaic exports, one per pattern: each pixel stores the component its
    // position holds, big-endian, or packed into DPX 16-bit words (an odd
    // width leaves the upper half of a row's last word 0).
    static bool ExportMono16BeGrbg(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp);
    static bool ExportMono16BeRggb(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp);
    static bool ExportMono16BeGbrg(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp);
    static bool ExportMono16BeBggr(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp);
    static bool ExportDpxMono16BeGrbg(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                      int width, int height, bool bottomUp);
    static bool ExportDpxMono16BeRggb(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                      int width, int height, bool bottomUp);
    static bool ExportDpxMono16BeGbrg(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                      int width, int height, bool bottomUp);
    static bool ExportDpxMono16BeBggr(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                      int width, int height, bool bottomUp);
};
