// A JPEG 2000 codestream of the kit: created for output over a compressed
// target from a set of coding attributes, or for input over a compressed
// source. Whole images go through kdu_stripe_compressor and
// kdu_region_decompressor (kdu_coding.h); single code-blocks are reached
// through the tile, tile-component, resolution and subband handles below,
// which is how code-block streams are rearranged without decoding.
//
// Block level, input: open_tile reads the packets of the (single) tile:
// every progression order, precincts, several layers and tile-parts, SOP and
// EPH markers, code-block styles 0 and TERMALL. Block level, output: the
// caller fills the blocks of the tile and flush writes the main header
// (SIZ, COD, QCD, POC, COM, TLM) and one layer of packets in the order
// that Corder and Porder give.
//
// Quantisation: a step record of "Qabs_steps" is the SPqcd pair (e, m) of
// its subband as the number (1 + m / 2048) / 2^e; an input codestream
// reports its steps in the same form, so that copied steps reproduce the
// same QCD. Reversible codestreams report 2^-e for their exponents.
#pragma once

#include "platform/sdk/kakadu/kdu_compressed.h"
#include "platform/sdk/kakadu/kdu_params.h"

#include <memory>
#include <string>
#include <vector>

struct kdu_coords {
    int x = 0;
    int y = 0;
    kdu_coords() = default;
    kdu_coords(int xx, int yy) : x(xx), y(yy) {}
};

struct kdu_dims {
    kdu_coords pos;
    kdu_coords size;
    long long area() const { return static_cast<long long>(size.x) * size.y; }
    bool is_empty() const { return size.x <= 0 || size.y <= 0; }
};

// One code-block: its coding passes and bytes. sample_buffer holds the
// block's quantised samples (sign and magnitude in the top bits of a
// 32-bit word, as the block coder works) for kdu_block_decoder and
// kdu_block_encoder.
struct kdu_block {
    kdu_coords size;           // samples across and down
    kdu_dims region;           // position in the subband
    bool transpose = false;
    bool vflip = false;
    bool hflip = false;
    int missing_msbs = 0;
    int num_passes = 0;
    std::vector<int> pass_lengths;          // bytes per pass; a layer's bytes sit on its last pass
    std::vector<kdu_uint16> pass_slopes;    // 0 = not a truncation point
    std::vector<kdu_byte> byte_buffer;      // the passes' bytes, back to back
    std::vector<std::int32_t> sample_buffer;
    std::vector<double> pass_distortions;  // filled by kdu_block_encoder
    int K_max_prime = 0;  // magnitude bit-planes of the subband (with ROI shift)
    int modes = 0;        // code-block style
    int band_type = 0;    // 0 LL, 1 HL, 2 LH, 3 HH
};

namespace kdu_kit {
struct CodestreamState;
struct TileState;
}

class kdu_codestream;

class kdu_subband {
public:
    // Indices of the code-blocks of the subband.
    void get_valid_blocks(kdu_dims& indices) const;
    // The block at an index of get_valid_blocks; owned by the codestream.
    // Input blocks hold their passes; output blocks start empty. Null for
    // an index outside the band.
    kdu_block* open_block(kdu_coords index);
    void close_block(kdu_block* block);
    int get_band_idx() const;  // 0 LL, 1 HL, 2 LH, 3 HH
    void get_dims(kdu_dims& dims) const;
    int get_K_max() const;
    int get_guard_bits() const;
    int get_step_record() const;  // SPqcd value (exponent << 11 | mantissa)
    bool get_reversible() const;
    bool exists() const { return mState != nullptr; }

private:
    friend class kdu_resolution;
    kdu_kit::TileState* mState = nullptr;
    int mComponent = 0, mResolution = 0, mBand = 0;
};

class kdu_resolution {
public:
    int which() const { return mResolution; }
    // Bands of this resolution: LL (0) alone at resolution 0, else 1 to 3.
    int get_min_band() const { return mResolution == 0 ? 0 : 1; }
    int get_max_band() const { return mResolution == 0 ? 0 : 3; }
    kdu_subband access_subband(int band);
    void get_dims(kdu_dims& dims) const;

private:
    friend class kdu_tile_comp;
    kdu_kit::TileState* mState = nullptr;
    int mComponent = 0, mResolution = 0;
};

class kdu_tile_comp {
public:
    int get_num_resolutions() const;
    kdu_resolution access_resolution(int resolution);
    bool get_reversible() const;

private:
    friend class kdu_tile;
    kdu_kit::TileState* mState = nullptr;
    int mComponent = 0;
};

class kdu_tile {
public:
    bool exists() const { return mState != nullptr; }
    int get_num_components() const;
    kdu_tile_comp access_component(int component);
    // Output: the blocks stay with the codestream for flush.
    void close();

private:
    friend class kdu_codestream;
    kdu_kit::TileState* mState = nullptr;
};

class kdu_codestream_comment {
public:
    bool exists() const { return mText != nullptr; }
    void put_text(const char* text);

private:
    friend class kdu_codestream;
    std::string* mText = nullptr;
};

// A handle: copies share one codestream; destroy releases it.
class kdu_codestream {
public:
    bool exists() const { return mState != nullptr; }
    // Output over the target with the attributes of siz (copied).
    void create(const siz_params* siz, kdu_compressed_target* target);
    // Input: reads the whole source and its main header (kit errors on a
    // malformed header).
    void create(kdu_compressed_source* source);
    void destroy();

    // The attributes: an output codestream's own, an input codestream's
    // as its main header gives them (per component where they differ).
    kdu_params* access_siz();

    void enable_restart();
    // Output: starts a new codestream over the target with the same
    // attributes (comments are dropped).
    void restart(kdu_compressed_target* target);
    kdu_codestream_comment add_comment();

    int get_num_components() const;
    int get_bit_depth(int component) const;
    bool get_signed(int component) const;
    // Size of the component after the discarded levels.
    void get_dims(int component, kdu_dims& dims) const;
    void get_subsampling(int component, kdu_coords& sampling) const;
    int get_min_dwt_levels() const;
    int get_profile() const;  // Rsiz
    void get_valid_tiles(kdu_dims& indices) const;
    // Components [first, first + count) are output; levels discarded.
    void apply_input_restrictions(int first_component, int max_components, int discard_levels, int max_layers);
    int get_discard_levels() const;
    int get_first_component() const;
    int get_num_output_components() const;
    kdu_long get_total_bytes() const;

    // Block level: only codestreams of one tile.
    kdu_tile open_tile(kdu_coords index);

    bool ready_for_flush() const;
    // Writes the block-level codestream; returns the layers that carry
    // bytes (0 on failure, which is a kit error).
    int flush(const kdu_long* layer_bytes, int num_layer_specs, const kdu_uint16* layer_thresholds,
              bool trim_to_rate, bool record_in_comseg, double size_tolerance);

    kdu_kit::CodestreamState* state() const { return mState; }

private:
    kdu_kit::CodestreamState* mState = nullptr;
};
