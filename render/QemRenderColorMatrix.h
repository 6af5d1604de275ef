// Colour standards and the constant colour matrices between them.
//
// A colour matrix is 14 floats: a 3 x 3 matrix row by row (output slot i
// from inputs c0, c1, c2), the alpha gain, the offsets of the three output
// slots and the alpha offset:
//   out_i = m[3i] c0 + m[3i+1] c1 + m[3i+2] c2 + m[10+i],  A' = m9 A + m13.
// RGB sits in the slots as (R, G, B), YCbCr as (Cb, Y, Cr).
#pragma once

// Internal colour-standard indices.
enum QemRenderColorStandard {
    QemRenderRgbFull = 0,         // black 0, white 1
    QemRenderRgbVideo = 1,        // full range x 56284/65536 + 4096/65536
    QemRenderRgbP3Dci = 2,        // DCI-P3 primaries, DCI white
    QemRenderRgbWideDci = 4,      // (0.680, 0.320), (0.265, 0.690), (0.140, 0.070), DCI white
    QemRenderYcc709Stretched = 6, // BT.709, studio levels stretched to Y 0..1
    QemRenderYcc709Studio = 7,    // BT.709, studio levels
    QemRenderYcc601Stretched = 8,
    QemRenderYcc601Studio = 9,
    QemRenderXyz = 10,            // CIE XYZ, DCI white at Y = 0.91656
    QemRenderColorStandardCount = 11
};

// The matrix from the source to the target index; the identity (row 0) for
// equal indices, pairs without a conversion and indices outside 0 to 10.
// Never null.
const float* qemrender_colormatrix_lookup(int source, int target);

// The internal index of an external colour-standard code; 0 for codes
// without one.
int qemrender_map_colorstandard(int code);

