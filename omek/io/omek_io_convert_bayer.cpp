// The Bayer mosaic imports of the clip base class, over the pixel library.

#include "omek/io/omek_io.h"
#include "omek/pixel/OmekBayer.h"

// Passes the call straight to OmekBayer and returns its bool unchanged, as the other two imports
// of this group do. Nothing is tested or stored on the way, so cfa, debayer, the gains and the
// black level act only in the library, and the caller supplies the Blob behind temp.
bool OmekIo::ImportBayer16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp, int cfa, int debayer, QemCore::Blob* temp, double gainR, double gainG,
                             double gainB, int black)
{
    return OmekBayer::ImportBayer16Le(out, outSize, in, inSize, pitch, width, height, bottomUp, cfa, debayer, temp,
                                      gainR, gainG, gainB, black);
}

// Takes the same parameters as ImportBayer16Le, so the compiler cannot tell one from the other:
// the caller must match the call to the packing of the input.
bool OmekIo::ImportDpxV2Bayer10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp, int cfa, int debayer, QemCore::Blob* temp, double gainR, double gainG,
                                  double gainB, int black)
{
    return OmekBayer::ImportDpxV2Bayer10Le(out, outSize, in, inSize, pitch, width, height, bottomUp, cfa, debayer, temp,
                                           gainR, gainG, gainB, black);
}

// Takes cfa but no debayer choice, Blob, gains or black level, so those settings have no effect on
// this path.
bool OmekIo::ImportMono16LeNearestNeighbor(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                           int height, bool bottomUp, int cfa)
{
    return OmekBayer::ImportMono16LeNearestNeighbor(out, outSize, in, inSize, pitch, width, height, bottomUp, cfa);
}
