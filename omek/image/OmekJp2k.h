// JPEG 2000 coding of the media library: the codestream decode and encode
// that OmekIo::ImportJp2k and OmekIo::ExportJp2k reach through the still
// codec hooks, and the library's own main-header marker parser.
//
// Decoding takes no lock and may run on any number of threads; encodings are
// serialised process-wide because they share one worker pool.
#pragma once

#include "omek/codec/OmekJpc.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekImageUtils.h"

class kdu_params;

// How an encoding is set up from its frame and settings.
struct OmekJp2kPlan {
    int profile = 0;  // Sprofile: 0, 4 (2K digital cinema) or 5 (4K)
    int tileParts = 3;  // 3, or 6 above 2K (adds POC and two guard bits)
    int slopeThreshold = -1;  // minimum slope from the quality, -1 when not set
};

OmekJp2kPlan OmekJp2kPlanFor(int width, int height, int bitDepth, bool xyz, bool yuv,
                             const OmekJp2kSettings& settings);
// The minimum slope threshold of a codestream quality: (1 - 0.28 q) x 65535,
// 0 below 0 and 65535 from 1.
int OmekJp2kSlopeThreshold(double quality);
// The coding attributes (COD, QCD, POC, ORG and the byte limits) of a plan.
void OmekJp2kSetCoding(kdu_params& params, const OmekJp2kPlan& plan, const OmekJp2kSettings& settings, bool yuv);

// Decodes into the internal image (16-bit R, G, B, A). discardLevels 0 needs
// the codestream to be *width x *height; above 0 the reduced size is
// returned through width and height. The bytes are a codestream or a whole
// JP2 file, whose contiguous codestream box is decoded. The caller's
// codestream is never written.
bool OmekJp2kImport(char* out, int outSize, const char* in, int inSize, int* width, int* height, bool bottomUp,
                    int discardLevels, int matrix, int range);
// Encodes the internal image; written receives the codestream's bytes.
bool OmekJp2kExport(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                    int height, int bitDepth, const OmekColorDescription& source, const OmekColorDescription& target,
                    const OmekJp2kSettings& settings, int matrix, int range, bool yuv);

// Fills the JPEG 2000 entries of the still codec hooks.
void OmekJp2kInstallCodec();
// The settings-free descriptor that installs the JPEG 2000 codec, and the
// REDV and REDCODE frame imports over it, when registered.
const OmekFormatModule& OmekJp2kCodecModule();
