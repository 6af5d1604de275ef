// RED camera frames to the internal image (16-bit R, G, B, A): REDV frames
// of RED1 files and REDCODE frames of R3D clips carry JPEG 2000 codestreams
// of four half-size components (two greens and two colour differences of
// each 2 x 2 Bayer cell), whole or cut into vertical stripes; the
// reconstruction turns them back into a full-size picture.
//
// Stateless; any thread.
#pragma once

#include <vector>

// The reconstruction over four-component 16-bit images: w x h is the half
// size, W x H the full size.
void color_difference_to_bayer(unsigned short* out, const unsigned short* in, int w, int h);
void interleave_bayer(unsigned short* out, const unsigned short* in, int w, int h);
bool de_bayer(unsigned short* out, const unsigned short* in, int W, int H, int debayer);
void square_components(unsigned short* out, const unsigned short* in, int W, int H);

// One stripe of a striped REDCODE chunk, in half-size units once laid out.
struct OmekRedcodeStripe {
    int x = 0;
    long long length = 0;
    int top = 0, bottom = 0, left = 0, right = 0;
    int codedWidth = 0, codedHeight = 0;
    long long offset = 0;  // of the codestream in the chunk
};

class OmekR3DCodec {
public:
    // Reads the stripe header of a chunk and lays the stripes out in
    // ascending x at half size; false (logged) for a header that does not
    // match the frame, codestreams past the chunk, or stripes that do not
    // tile the half-size frame.
    static bool ParseStripes(const unsigned char* in, long long inSize, int width, int height,
                             std::vector<OmekRedcodeStripe>& stripes);
    // A stored REDCODE frame (plain or striped) of a width x height frame.
    static bool ImportRedcode(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp, int debayer);
    // A REDV atom (or a bare codestream) of a width x height frame.
    static bool ImportRedv(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp, int debayer);
};

// Fills the REDV and REDCODE entries of the still codec hooks.
void OmekRedcodeInstallCodec();
