// The block coder of the kit: decoding the coding passes of one code-block
// into its quantised samples, and coding samples into passes again
// (arithmetic-coded passes, code-block style 0, one codeword segment).
//
// kdu_block::sample_buffer holds one int32 per sample, row by row: the
// signed quantisation index, whose magnitude has K_max_prime - missing_msbs
// bit-planes at most (bits of passes not decoded are 0).
#pragma once

#include "platform/sdk/kakadu/kdu_codestream.h"

class kdu_block_decoder {
public:
    // Decodes num_passes passes of byte_buffer; kit error for a block style
    // other than 0 or pass counts beyond the block's bit-planes.
    void decode(kdu_block* block);
};

class kdu_block_encoder {
public:
    // Codes sample_buffer with block->missing_msbs; block->num_passes > 0
    // caps the passes (else every pass of the bit-planes is coded). Fills
    // num_passes, byte_buffer, pass_lengths (the truncation length of each
    // pass: bytes needed to decode up to it, minus those of the passes
    // before) and pass_distortions (the squared-error reduction of each
    // pass, in squared quantisation steps).
    void encode(kdu_block* block);
};
