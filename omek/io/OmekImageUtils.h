// Plain records beside the pixel-type catalogue of OmekIo: the colour
// description handed to the conversion of primaries and to the JPEG 2000
// encoder, the JPEG 2000 encoder settings read from a clip's options, and the
// geometry that fits a picture of one pixel aspect ratio into a box of
// another. Stateless; any thread.
#pragma once

// Colour description of stored or wanted pixels.
struct OmekColorDescription {
    int colorSpace = 274;  // 274 (BT.709 primaries) or 1931 (CIE 1931 XYZ)
    int range = 0;         // 1 full, 2 legal, 0 not decided
    int transfer = 274;    // 274 (BT.709 curve) or 2 (power law with gamma)
    double gamma = 1.0;    // exponent of the power law; 1.0 with transfer 274

    // Fills the record from a colour matrix and range; a gamma other than 0
    // selects the power law with that gamma. The pixel type does not matter.
    OmekColorDescription& Init(int pixelType, int matrix, int range, double gamma);
};

// JPEG 2000 encoder settings, from the "jp2k_" options of a clip.
struct OmekJp2kSettings {
    bool lossless = false;
    int waveletLevels = 5;
    bool mcTransform = true;
    // Absolute quantisation steps of the subbands LL0, then HL, LH, HH of
    // levels 1 to 6; the encoder uses the first 3 x waveletLevels + 1.
    double absSteps[19] = {};
    int componentSize = 0;
    int codestreamSize = 0;
    double componentQuality = 1.0;
    double codestreamQuality = 1.0;

    OmekJp2kSettings() { Init(nullptr); }
    // The defaults, then every "jp2k_" option the text holds.
    OmekJp2kSettings& Init(const char* options);
};

// Fits a source raster with a pixel aspect ratio into a box with another.
struct OmekImageFit {
    int srcWidth = 0, srcHeight = 0;
    double srcPixelAspectRatio = 0;
    int destWidth = 0, destHeight = 0;  // -1: no limit in that direction
    double destPixelAspectRatio = 0;
    // results
    double displayAspectRatio = 0;
    double scaleX = 0, scaleY = 0;
    int width = 0, height = 0;

    OmekImageFit& Init(int srcWidth, int srcHeight, double srcPixelAspectRatio, int destWidth, int destHeight,
                       double destPixelAspectRatio);
    // Recomputes the results from the inputs.
    void Update();
};
