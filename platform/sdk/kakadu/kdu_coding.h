// Whole-image coding of the kit: a stripe compressor that takes rows of
// samples and writes the codestream, and a region decompressor that renders
// components into an interleaved buffer.
//
// Both run over OpenJPEG. Mapping of the coding attributes (see
// kdu_params.h) and where OpenJPEG has no equivalent:
//   Clevels, Cblk, Corder, Cprecincts, Cycc, Ckernels/Creversible, Cmodes,
//   Cuse_sop/Cuse_eph, Stiles, Porder, ORGtparts=4 (tile-parts by
//   component), ORGgen_tlm, ORGgen_plt and the comment map one to one.
//   Sprofile CINEMA2K/CINEMA4K, PROFILE0/1 give OpenJPEG's profiles (which
//   check the image and fall back to no profile with a warning);
//   BROADCAST is written by patching Rsiz after coding (OpenJPEG writes no
//   broadcast profile).
//   Layer byte targets become OpenJPEG's compression ratios, headers
//   included; a target of 0 keeps every pass of that layer.
//   Qguard is coded for every component (OpenJPEG has one count: the
//   codestream's own Qguard, else its first component's), at least 2 and
//   at most 7: OpenJPEG derives its own step sizes, with which one guard
//   bit lets the samples of a full-range picture overflow.
//   Approximated: Qabs_steps (OpenJPEG derives its own steps),
//   Creslengths (only the largest value acts, as the codestream's size
//   limit), Cband_weights (no visual weighting),
//   slope thresholds (without a byte target every pass is kept), the size
//   tolerance (OpenJPEG's rate search is used as it is).
#pragma once

#include "platform/sdk/kakadu/kdu_codestream.h"

#include <memory>
#include <vector>

// Worker threads for one coding call; without one the call runs on the
// caller's thread alone.
class kdu_thread_env {
public:
    explicit kdu_thread_env(int threads = 1) : mThreads(threads > 0 ? threads : 1) {}
    int get_num_threads() const { return mThreads; }

private:
    int mThreads;
};

class kdu_stripe_compressor {
public:
    kdu_stripe_compressor();
    ~kdu_stripe_compressor();
    // layer_sizes: cumulative bytes per layer (0 = no limit); layer_slopes
    // and min_slope_threshold are taken as documented above.
    void start(kdu_codestream codestream, int num_layer_specs = 0, const kdu_long* layer_sizes = nullptr,
               const kdu_uint16* layer_slopes = nullptr, kdu_uint16 min_slope_threshold = 0,
               bool no_auto_complexity_control = false, bool force_precise = false,
               bool record_layer_info_in_comment = true, double size_tolerance = 0.0, int num_components = 0,
               bool want_fastest = false, kdu_thread_env* env = nullptr);
    // Rows per component for the next push (never more than are left);
    // false when no rows are left.
    bool get_recommended_stripe_heights(int preferred_min, int absolute_max, int stripe_heights[],
                                        int* max_stripe_heights);
    // One buffer for every component: component c's sample of row y and
    // column x sits at sample_offsets[c] + y * row_gaps[c] + x *
    // sample_gaps[c]. True while rows are left.
    bool push_stripe(const kdu_uint16* buffer, const int stripe_heights[], const int sample_offsets[],
                     const int sample_gaps[], const int row_gaps[], const int precisions[],
                     const bool is_signed[] = nullptr);
    // Codes the image into the codestream's target. False when rows are
    // missing or coding failed (the reason went to the warning sink).
    bool finish();

private:
    struct State;
    std::unique_ptr<State> mState;
};

class kdu_channel_mapping {
public:
    void clear();
    // Channels for the codestream's output components: 3 for three or more
    // components, else 1.
    bool configure(kdu_codestream codestream);
    void add_channel(int component, int precision, bool is_signed);
    int num_channels = 0;
    std::vector<int> source_components;
    std::vector<int> default_rendering_precision;
    std::vector<bool> default_rendering_signed;
};

class kdu_region_decompressor {
public:
    kdu_region_decompressor();
    ~kdu_region_decompressor();
    // Size of the first mapped channel's component (or single_component
    // when >= 0) after discarding levels.
    kdu_dims get_rendered_image_dims(kdu_codestream codestream, const kdu_channel_mapping* mapping,
                                     int single_component, int discard_levels);
    bool start(kdu_codestream codestream, const kdu_channel_mapping* mapping, int single_component,
               int discard_levels, int max_layers, kdu_dims region, kdu_thread_env* env = nullptr);
    // Writes channel k's samples at buffer[channel_offsets[k] + y * row_gap
    // + x * pixel_gap] (row_gap in samples), scaled to precision_bits
    // unsigned; decodes the whole region at once, after which
    // incomplete_region is empty.
    bool process(kdu_uint16* buffer, const int* channel_offsets, int pixel_gap, kdu_coords buffer_origin,
                 int row_gap, int suggested_increment, int max_region_pixels, kdu_dims& incomplete_region,
                 kdu_dims& new_region, int precision_bits);
    bool finish();

private:
    struct State;
    std::unique_ptr<State> mState;
};
