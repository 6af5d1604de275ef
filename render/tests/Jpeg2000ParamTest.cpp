// The JPEG 2000 codestream parameter block: defaults, setters and their
// error mark, validation against the profile and rate rules, the rate
// budget and the hardware-capability record.
#include "render/qemrender_jpeg2000.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Param = qemrender_jpeg2000_codestream_param;

// A block with the five settings validation requires, at 24 frames.
Param Basic(int width, int height, int profile = -1, int bitdepth = 12)
{
    // The return value of init is dropped here on purpose of simplicity in no way that hides it: a
    // rejected profile leaves the error mark in the block, and the caller meets it at validation.
    // Setting every required value through its setter also records it as explicitly set, which
    // writing the fields directly would not do.
    Param p;
    qemrender_jpeg2000_codestream_param_init(&p, profile);
    qemrender_jpeg2000_codestream_param_set_xsize(&p, width);
    qemrender_jpeg2000_codestream_param_set_ysize(&p, height);
    qemrender_jpeg2000_codestream_param_set_bitdepth(&p, bitdepth);
    qemrender_jpeg2000_codestream_param_set_interlaced(&p, 0);
    qemrender_jpeg2000_codestream_param_set_subsampling(&p, 0);
    // The rate is held in thousandths of a frame per second, so 24000 is 24 frames and 25000 is
    // 25.
    qemrender_jpeg2000_codestream_param_set_framerate(&p, 24000);
    return p;
}

// Works on the caller's block by reference, because validation writes derived values and the error
// mark into it and the tests read them afterwards. Bit 1 of mode skips the profile rules and bit 2
// the rate rules, so 2 leaves the profile rules, 1 leaves the rate rules and 3 leaves just the
// general ones.
int Validate(Param& p, int mode = 0)
{
    // Starts at -1, which the comparison below can never accept, so a validation that forgot to
    // write its answer would show.
    int valid = -1;
    const int result = qemrender_jpeg2000_codestream_param_validate(&p, mode, &valid);
    // The answer must agree with both the return value and the error mark: 1 needs a result of 1
    // and a clear mark, everything else is 0.
    EXPECT_EQ(valid, result == 1 && !p.error ? 1 : 0);
    return result;
}

// Step sizes for 6 levels: one for the lowest band and three per level, 3 * 6 + 1 = 19. By the
// same count 5 levels take 16 and 4 levels take 13.
const int k19Steps[19] = {0x7f34, 0x7eae, 0x7ff1, 0x7ff1, 0x76ae, 0x76f1, 0x76f1, 0x6fe0, 0x6f02, 0x6f02,
                          0x5867, 0x584d, 0x584d, 0x5044, 0x5003, 0x5003, 0x4845, 0x4803, 0x4803};

}  // namespace

TEST(Jpeg2000Param, InitLoadsDefaults)
{
    Param p;
    // Filling the block with a non-zero pattern first makes a field that init leaves unwritten
    // visible; on zeroed memory the checks for 0 would pass by luck.
    std::memset(&p, 0x5a, sizeof p);
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_init(&p, -1), 1);
    EXPECT_EQ(p.profile, 0);
    // A profile of -1 means none was given: the profile reads 0 and no setting counts as explicit.
    EXPECT_EQ(p.setmask_a, 0u);
    EXPECT_STREQ(p.comment, "Created with Moravent 6.0.0.0");
    EXPECT_EQ(p.levels, 5);
    EXPECT_EQ(p.stepsize_count, 16);
    EXPECT_EQ(p.stepsizes[15], 0x5003);
    // The entry just past the 16 in use must be cleared too, not left with the fill pattern.
    EXPECT_EQ(p.stepsizes[16], 0);
    // One precinct per resolution, so the count is levels + 1: 5 levels give 6.
    EXPECT_EQ(p.precinct_count, 6);
    EXPECT_EQ(p.precinct_width[0], 128);
    EXPECT_EQ(p.precinct_height[5], 256);
    EXPECT_EQ(p.framerate, 24000.0);
    EXPECT_EQ(p.orgflags, 1);

    // A rejected profile still loads the defaults, and marks the block.
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_init(&p, 5), 0);
    EXPECT_EQ(p.error, 1);
    EXPECT_EQ(p.cblk_width, 32);

    // Profile defaults of tiles and organisation, unless set explicitly.
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_init(&p, 0x205), 1);
    EXPECT_EQ(p.xtiles, 2);
    EXPECT_EQ(p.ytiles, 2);
    // A single bit is set, for the profile passed in. The 2 x 2 tiles that came with it leave no
    // bit, so they still count as defaults and not as the caller's choice.
    EXPECT_EQ(p.setmask_a, 0x40000u);
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_init(&p, -1), 1);
    qemrender_jpeg2000_codestream_param_set_orgflags(&p, 0);
    qemrender_jpeg2000_codestream_param_set_xtiles(&p, 3);
    // Profile 4 brings its own organisation flags and tile counts. The two values set just before
    // must survive it, while the untouched ytiles takes the profile's 1.
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_set_profile(&p, 4), 1);
    EXPECT_EQ(p.orgflags, 0);
    EXPECT_EQ(p.xtiles, 3);
    EXPECT_EQ(p.ytiles, 1);

    EXPECT_EQ(qemrender_jpeg2000_codestream_param_init(nullptr, -1), 0);
}

TEST(Jpeg2000Param, SettersAndTheirErrorMark)
{
    // Result and error are separate columns because a refusal need not mark the block. A count of
    // zero or less, or a component index of 3, returns 0 and leaves the mark clear; a value out of
    // range, such as 8 precincts or 20 steps, returns 0 and sets it. The comment limit is 63
    // characters plus the terminator.
    struct Case {
        const char* name;
        int (*apply)(Param*);
        int result;
        int error;
    } cases[] = {
        {"63-character comment", [](Param* p) { return qemrender_jpeg2000_codestream_param_set_comment(p, std::string(63, 'c').c_str()); }, 1, 0},
        {"64-character comment", [](Param* p) { return qemrender_jpeg2000_codestream_param_set_comment(p, std::string(64, 'c').c_str()); }, 0, 1},
        {"empty comment", [](Param* p) { return qemrender_jpeg2000_codestream_param_set_comment(p, ""); }, 0, 1},
        {"wavelet 2", [](Param* p) { return qemrender_jpeg2000_codestream_param_set_wavelet(p, 2); }, 1, 0},
        {"wavelet 1", [](Param* p) { return qemrender_jpeg2000_codestream_param_set_wavelet(p, 1); }, 0, 1},
        {"code-block 3", [](Param* p) { return qemrender_jpeg2000_codestream_param_set_codeblocksize(p, 3); }, 1, 0},
        {"code-block 5", [](Param* p) { return qemrender_jpeg2000_codestream_param_set_codeblocksize(p, 5); }, 0, 1},
        {"no precincts", [](Param* p) { const int v[1] = {0x77}; return qemrender_jpeg2000_codestream_param_set_precincts(p, v, 0); }, 0, 0},
        {"negative precincts", [](Param* p) { const int v[1] = {0x77}; return qemrender_jpeg2000_codestream_param_set_precincts(p, v, -2); }, 0, 0},
        {"8 precincts", [](Param* p) { const int v[8] = {}; return qemrender_jpeg2000_codestream_param_set_precincts(p, v, 8); }, 0, 1},
        {"20 steps", [](Param* p) { const int v[20] = {}; return qemrender_jpeg2000_codestream_param_set_stepsizes(p, v, 20); }, 0, 1},
        {"weights of component 3", [](Param* p) { const double v[1] = {1.0}; return qemrender_jpeg2000_codestream_param_set_visualfactors(p, 3, v, 1); }, 0, 0},
        {"profile 0x108", [](Param* p) { return qemrender_jpeg2000_codestream_param_set_profile(p, 0x108); }, 0, 1},
        {"profile 0x0a00", [](Param* p) { return qemrender_jpeg2000_codestream_param_set_profile(p, 0xa00); }, 0, 1},
        {"profile 0x0951", [](Param* p) { return qemrender_jpeg2000_codestream_param_set_profile(p, 0x951); }, 1, 0},
    };
    for (const Case& c : cases) {
        // A fresh block for each case: the error mark stays once set, so a shared block would
        // carry it from a refused case into the next accepted one.
        Param p;
        qemrender_jpeg2000_codestream_param_init(&p, -1);
        EXPECT_EQ(c.apply(&p), c.result) << c.name;
        EXPECT_EQ(p.error, c.error) << c.name;
    }

    Param p;
    qemrender_jpeg2000_codestream_param_init(&p, -1);
    // Each value packs two exponents of two, the height in the low four bits: 0x77 gives 2^7 =
    // 128, and 0x8f gives a height of 2^15 = 32768.
    const int precincts[3] = {0x77, 0x88, 0x8f};
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_set_precincts(&p, precincts, 3), 1);
    EXPECT_EQ(p.precinct_width[0], 128);
    EXPECT_EQ(p.precinct_height[2], 32768);
    EXPECT_EQ(p.precinct_count, 3);
    // The setter stores a flag and not the number, so 7 is kept as 1.
    qemrender_jpeg2000_codestream_param_set_mctransform(&p, 7);
    EXPECT_EQ(p.mctransform, 1);
    // Size code 0 selects 128 x 32 blocks, not the 32-wide default that init loads.
    qemrender_jpeg2000_codestream_param_set_codeblocksize(&p, 0);
    EXPECT_EQ(p.cblk_width, 128);
    EXPECT_EQ(p.cblk_height, 32);
    // Three setters ran since init, and the second mask holds exactly their three bits. Comparing
    // the whole mask also shows that none of them marks a setting it does not own.
    EXPECT_EQ(p.setmask_b, 0x100000u | 0x4u | 0x20000u);
}

TEST(Jpeg2000Param, ValidationOfGeometryAndGeneralRules)
{
    Param p;
    qemrender_jpeg2000_codestream_param_init(&p, -1);
    // Right after init width, height and the explicit settings are missing.
    EXPECT_EQ(Validate(p), 0);
    // No setter was refused here, so the mark comes from validation itself: a failed validation
    // marks the block just as a refused setter does.
    EXPECT_EQ(p.error, 1);

    // Removing the frame rate clears its bit in the mask and leaves the stored 24000 alone, so the
    // case shows that validation goes by the mark and not by the value. With mode 3 the same block
    // passes, which places the frame rate demand in the profile and rate rules.
    struct Case {
        const char* name;
        void (*change)(Param*);
        int mode;
        int result;
    } cases[] = {
        {"plain", [](Param*) {}, 0, 1},
        {"no frame rate", [](Param* p) { p->setmask_a &= ~0x100000u; }, 0, 0},
        {"no frame rate, both rule sets skipped", [](Param* p) { p->setmask_a &= ~0x100000u; }, 3, 1},
        {"levels 6 with 16 steps", [](Param* p) { qemrender_jpeg2000_codestream_param_set_levels(p, 6); }, 0, 0},
        {"levels 6 with 19 steps and 7 precincts",
         [](Param* p) {
             // The setter accepts 6 levels while 16 steps and 6 precincts are still in place; the
             // counts are compared at validation. All three settings therefore have to change
             // together, to 6 levels, 19 steps and 7 precincts.
             qemrender_jpeg2000_codestream_param_set_levels(p, 6);
             qemrender_jpeg2000_codestream_param_set_stepsizes(p, k19Steps, 19);
             const int v[7] = {0x77, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
             qemrender_jpeg2000_codestream_param_set_precincts(p, v, 7);
         },
         0, 1},
        {"TLM without CPRL", [](Param* p) { qemrender_jpeg2000_codestream_param_set_progression(p, 1); }, 0, 0},
        {"weights of one component",
         [](Param* p) {
             // Sixteen weights equal the step count of 5 levels, but just component 0 receives
             // them.
             double w[16] = {};
             qemrender_jpeg2000_codestream_param_set_visualfactors(p, 0, w, 16);
         },
         0, 0},
        {"zero width", [](Param* p) { qemrender_jpeg2000_codestream_param_set_xsize(p, 0); }, 0, 0},
    };
    for (const Case& c : cases) {
        Param q = Basic(1920, 1080);
        c.change(&q);
        EXPECT_EQ(Validate(q, c.mode), c.result) << c.name;
    }
}

TEST(Jpeg2000Param, LosslessRules)
{
    Param p = Basic(1920, 1080);
    // Lossless coding needs the reversible 5/3 wavelet, which is setting 2, and the default is
    // 9/7. This first attempt therefore fails, and the block is rebuilt because the failure has
    // marked it.
    qemrender_jpeg2000_codestream_param_set_lossless(&p, 1);
    EXPECT_EQ(Validate(p), 0);  // 9/7
    p = Basic(1920, 1080);
    qemrender_jpeg2000_codestream_param_set_lossless(&p, 1);
    qemrender_jpeg2000_codestream_param_set_wavelet(&p, 2);
    double weights[3] = {1, 2, 3};
    qemrender_jpeg2000_codestream_param_set_visualfactors(&p, 1, weights, 3);  // not checked when lossless
    // A size is given on purpose: it shows that the component sizes stay 0 below because the block
    // is lossless, and not because there was nothing to divide.
    qemrender_jpeg2000_codestream_param_set_codestreamsize(&p, 500000);
    ASSERT_EQ(Validate(p), 1);
    // Validation replaces the default steps by ones derived from the bit depth, with the exponent
    // above 11 zero bits. For 12 bits the lowest band gets 14 << 11 = 0x7000, the next 15 << 11 =
    // 0x7800, and entry 3, the diagonal band, 16 << 11 = 0x8000.
    EXPECT_EQ(p.stepsizes[0], (12 + 1 + 1) << 11);
    EXPECT_EQ(p.stepsizes[1], (12 + 1 + 1 + 1) << 11);
    EXPECT_EQ(p.stepsizes[3], (12 + 2 + 1 + 1) << 11);
    EXPECT_EQ(p.stepsizes[16], 0);
    // No rate budget for lossless blocks.
    EXPECT_EQ(p.componentsize[0], 0);
    // The block was valid a moment ago, so the slope alone makes this validation fail: a lossless
    // block must not carry one.
    qemrender_jpeg2000_codestream_param_set_slope(&p, 3);
    EXPECT_EQ(Validate(p), 0);
}

TEST(Jpeg2000Param, ProfileRules)
{
    // The accepted 2K cinema frames reach 2048 in width or 1080 in height; 1920 x 1000 reaches
    // neither and is refused. The IMF profile just sets an upper limit, so 1280 x 720 passes and a
    // width of 2050 does not. A null change leaves the block as built.
    struct Case {
        const char* name;
        int profile, width, height, levels;
        void (*change)(Param*);
        int result;
    } cases[] = {
        {"2K cinema 1998 x 1080", 3, 1998, 1080, 5, nullptr, 1},
        {"2K cinema 2048 x 858", 3, 2048, 858, 5, nullptr, 1},
        {"2K cinema 1920 x 1000", 3, 1920, 1000, 5, nullptr, 0},
        {"2K cinema at 10 bits", 3, 2048, 1080, 5, [](Param* p) { qemrender_jpeg2000_codestream_param_set_bitdepth(p, 10); }, 0},
        {"2K cinema interlaced", 3, 2048, 1080, 5, [](Param* p) { qemrender_jpeg2000_codestream_param_set_interlaced(p, 12); }, 0},
        {"4K cinema 4096 x 1716", 4, 4096, 1716, 6, nullptr, 1},
        {"4K cinema without POC", 4, 4096, 2160, 6, [](Param* p) { qemrender_jpeg2000_codestream_param_set_orgflags(p, 1); }, 0},
        {"broadcast 0x104 single tile", 0x104, 1920, 1080, 5, nullptr, 1},
        {"broadcast 0x106 unknown level", 0x106, 1920, 1080, 5, nullptr, 0},
        {"broadcast 0x205 four tiles", 0x205, 1920, 1080, 5, nullptr, 1},
        {"broadcast 0x306 needs 5/3", 0x306, 1920, 1080, 5, nullptr, 0},
        {"IMF 2K 0x0401", 0x401, 1280, 720, 5, nullptr, 1},
        {"IMF 2K too wide", 0x401, 2050, 720, 5, nullptr, 0},
        {"Profile-0 64 x 32 blocks", 1, 1920, 1080, 5, [](Param* p) { qemrender_jpeg2000_codestream_param_set_codeblocksize(p, 1); }, 0},
        {"Profile-1 64 x 32 blocks", 2, 1920, 1080, 5, [](Param* p) { qemrender_jpeg2000_codestream_param_set_codeblocksize(p, 1); }, 1},
    };
    for (const Case& c : cases) {
        Param p = Basic(c.width, c.height, c.profile);
        // The levels column acts as a switch: 6 loads the matching steps and precincts, and 5
        // keeps what init loaded. A row with another number would need its own branch here, with 3
        // * levels + 1 steps and levels + 1 precincts.
        if (c.levels == 6) {
            qemrender_jpeg2000_codestream_param_set_levels(&p, 6);
            qemrender_jpeg2000_codestream_param_set_stepsizes(&p, k19Steps, 19);
            const int v[7] = {0x77, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
            qemrender_jpeg2000_codestream_param_set_precincts(&p, v, 7);
        }
        // The high byte of the profile picks the class: 0x104 and 0x106 fall under 0x100 and 0x205
        // under 0x200, while 0x306 gets no size.
        if ((c.profile & 0xff00) == 0x100 || (c.profile & 0xff00) == 0x200)
            qemrender_jpeg2000_codestream_param_set_codestreamsize(&p, 400000);
        // Runs last so that a case can override what the profile and the level settings put in
        // place, such as the organisation flags of 4K cinema.
        if (c.change)
            c.change(&p);
        EXPECT_EQ(Validate(p, 2), c.result) << c.name;
        // The profile rules alone decide: skipping them passes every case.
        Param q = p;
        // The copy is taken after the first validation, so a refused case hands its error mark on.
        // Unless it is cleared, the second validation would fail because of the mark and say
        // nothing about the rules.
        q.error = 0;
        EXPECT_EQ(Validate(q, 3), 1) << c.name;
    }
}

TEST(Jpeg2000Param, RateRulesAndBudget)
{
    // Broadcast level 4 allows 400 Mbit/s and 260 Msamples/s.
    struct Case {
        // Sizes are bytes per frame. 1500000 * 8 * 25 is 300 Mbit/s and passes level 4, 2500000
        // bytes make 500 Mbit/s and fail. The 0x101 case needs just 40 Mbit/s, but 1280 * 720 * 3
        // * 50 is about 138 Msamples/s, too much for its level. For IMF 172.8 Mbit/s passes and
        // 230.4 does not. The cinema pair uses one size at two frame rates.
        const char* name;
        int profile, size, rate;
        int result;
    } cases[] = {
        {"broadcast within", 0x104, 1500000, 25000, 1},
        {"broadcast above the bit rate", 0x104, 2500000, 25000, 0},
        {"broadcast without a size", 0x104, 0, 25000, 0},
        {"broadcast above the sample rate", 0x101, 100000, 50000, 0},
        {"IMF sub level 1 within", 0x412, 900000, 24000, 1},
        {"IMF sub level 1 above", 0x412, 1200000, 24000, 0},
        {"2K cinema at 48 frames, too large", 3, 700000, 48000, 0},
        {"2K cinema at 24 frames", 3, 700000, 24000, 1},
    };
    for (const Case& c : cases) {
        // Cinema needs its full 2048 x 1080 frame; the other profiles use 720p, which at 25 frames
        // stays near 69 Msamples/s, so that the size decides those cases.
        Param p = Basic(c.profile == 3 ? 2048 : 1280, c.profile == 3 ? 1080 : 720, c.profile);
        qemrender_jpeg2000_codestream_param_set_codestreamsize(&p, c.size);
        qemrender_jpeg2000_codestream_param_set_framerate(&p, c.rate);
        EXPECT_EQ(Validate(p, 1), c.result) << c.name;
        if (c.result == 1) {
            // Validation keeps the codestream size: a second validation
            // passes the same rules and gives the same block.
            const Param first = p;
            EXPECT_EQ(Validate(p, 1), 1) << c.name;
            // Comparing the whole block catches derived values that would drift, for example
            // component sizes divided a second time.
            EXPECT_EQ(std::memcmp(&first, &p, sizeof p), 0) << c.name;
            EXPECT_EQ(p.codestreamsize, c.size);
        }
    }

    Param p = Basic(1920, 1080);
    qemrender_jpeg2000_codestream_param_set_codestreamsize(&p, 1000000);
    // A zero means no size for that component, so just component 1 brings its own.
    const int present[3] = {0, 100000, 0};
    qemrender_jpeg2000_codestream_param_set_componentsize(&p, present);
    ASSERT_EQ(Validate(p), 1);
    // The budget gives 70 percent to component 0 and 15 percent to each of the others: 700000,
    // 150000 and 150000 out of 1000000. Component 1 keeps its 100000, and the 50000 it leaves
    // unused are not handed to the others.
    EXPECT_EQ(p.componentsize[0], 700000);
    EXPECT_EQ(p.componentsize[1], 100000);  // the smaller present size stays
    EXPECT_EQ(p.componentsize[2], 150000);
    EXPECT_EQ(p.guardbits, 1);

    p = Basic(3840, 2160);
    // With the component transform off the budget is split evenly, 900000 / 3 = 300000. The frame
    // is larger here as well, so this case does not tell which of the two changes raises the guard
    // bits from 1 to 2.
    qemrender_jpeg2000_codestream_param_set_mctransform(&p, 0);
    qemrender_jpeg2000_codestream_param_set_codestreamsize(&p, 900000);
    ASSERT_EQ(Validate(p), 1);
    EXPECT_EQ(p.componentsize[2], 300000);
    EXPECT_EQ(p.guardbits, 2);

    p = Basic(1920, 1080);
    qemrender_jpeg2000_codestream_param_set_codestreamsize(&p, 1000000);
    // This flag turns the budget off: the block is valid and has a size, yet the component sizes
    // stay 0.
    qemrender_jpeg2000_codestream_param_set_legacymodeflags(&p, 1);
    ASSERT_EQ(Validate(p), 1);
    EXPECT_EQ(p.componentsize[0], 0);
}

TEST(Jpeg2000Param, StatusAndTheValidMark)
{
    Param p = Basic(1920, 1080);
    int status = -1;
    // The return value says that the question was answered; the answer is in status. A block not
    // yet validated therefore returns 1 with status 0.
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_get_status(&p, &status), 1);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Validate(p), 1);
    qemrender_jpeg2000_codestream_param_get_status(&p, &status);
    EXPECT_EQ(status, 1);
    std::uint32_t record[14];
    EXPECT_EQ(qemrender_jpeg2000_codestream_param_get_hwcapable(&p, record), 1);
    // A change after validation needs another validation.
    qemrender_jpeg2000_codestream_param_set_levels(&p, 4);
    // Four levels are an acceptable value, so the setter succeeds, but it still drops the valid
    // mark. The capability query depends on that mark and now refuses the block.
    qemrender_jpeg2000_codestream_param_get_status(&p, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qemrender_jpeg2000_codestream_param_get_hwcapable(&p, record), 0);
    // The error mark is sticky until init.
    p = Basic(1920, 1080);
    qemrender_jpeg2000_codestream_param_set_wavelet(&p, 9);
    // Every other setting is still good, so the refused wavelet alone causes this failure.
    // Validation does not clear an earlier mark.
    EXPECT_EQ(Validate(p), 0);
    EXPECT_EQ(qemrender_jpeg2000_codestream_param_get_status(nullptr, &status), 0);
    EXPECT_EQ(qemrender_jpeg2000_codestream_param_get_status(&p, nullptr), 0);
}

TEST(Jpeg2000Param, HardwareCapability)
{
    // Three words of the record vary. In these cases word 12 is set just for progressive 4:4:4 at
    // 4096 wide, and word 11 just for progressive frames up to 1920 wide. Word 13 survives
    // interlacing and 4:2:2, but 16 bits, PLT or a width of 4097, one above the limit, clear all
    // three.
    struct Case {
        const char* name;
        int width, height, interlaced, subsampling, bitdepth;
        void (*change)(Param*);
        std::uint32_t w11, w12, w13;
    } cases[] = {
        {"2K progressive 4:4:4", 1920, 1080, 0, 0, 12, nullptr, 0xa, 0, 0xa},
        {"2K small frame", 1024, 576, 0, 0, 12, nullptr, 0x8, 0, 0xa},
        {"2K interlaced", 1920, 1080, 12, 0, 12, nullptr, 0, 0, 0xa},
        {"2K with 4 levels", 1920, 1080, 0, 0, 12, [](Param* p) {
             qemrender_jpeg2000_codestream_param_set_levels(p, 4);
             // Four levels take 3 * 4 + 1 = 13 steps, the first 13 of the long table, and 5
             // precincts.
             const int v[13] = {0x7f34, 0x7eae, 0x7ff1, 0x7ff1, 0x76ae, 0x76f1, 0x76f1, 0x6fe0, 0x6f02, 0x6f02, 0x5867, 0x584d, 0x584d};
             qemrender_jpeg2000_codestream_param_set_stepsizes(p, v, 13);
             const int pr[5] = {0x77, 0x88, 0x88, 0x88, 0x88};
             qemrender_jpeg2000_codestream_param_set_precincts(p, pr, 5);
         }, 0x8, 0, 0x8},
        {"2K at 16 bits", 1920, 1080, 0, 0, 16, nullptr, 0, 0, 0},
        {"2K 5/3 at 10 bits", 1920, 1080, 0, 0, 10, [](Param* p) { qemrender_jpeg2000_codestream_param_set_wavelet(p, 2); }, 0x8, 0, 0x8},
        {"4K 4:2:2", 4096, 2160, 0, 1, 12, nullptr, 0, 0, 0x8},
        {"4K progressive 4:4:4", 4096, 2160, 0, 0, 12, nullptr, 0, 0xa, 0x8},
        {"above 4K", 4097, 2160, 0, 0, 12, nullptr, 0, 0, 0},
        {"PLT", 1920, 1080, 0, 0, 12, [](Param* p) { qemrender_jpeg2000_codestream_param_set_orgflags(p, 5); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Param p = Basic(c.width, c.height, -1, c.bitdepth);
        qemrender_jpeg2000_codestream_param_set_interlaced(&p, c.interlaced);
        qemrender_jpeg2000_codestream_param_set_subsampling(&p, c.subsampling);
        // Frames wider than 2048 are described with 6 levels, so steps and precincts have to
        // follow or validation would refuse the block.
        if (c.width > 2048) {
            qemrender_jpeg2000_codestream_param_set_levels(&p, 6);
            qemrender_jpeg2000_codestream_param_set_stepsizes(&p, k19Steps, 19);
            const int v[7] = {0x77, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
            qemrender_jpeg2000_codestream_param_set_precincts(&p, v, 7);
        }
        if (c.change)
            c.change(&p);
        // Must come after the last setter, because any later change would drop the valid mark that
        // the query needs. It is an assertion because the record is left unset otherwise.
        ASSERT_EQ(Validate(p), 1) << c.name;
        std::uint32_t record[14];
        ASSERT_EQ(qemrender_jpeg2000_codestream_param_get_hwcapable(&p, record), 1);
        // The record is not cleared before the call, so these zeros have to be written by the
        // query.
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(record[i], 0u) << c.name;
        EXPECT_EQ(record[11], c.w11) << c.name;
        EXPECT_EQ(record[12], c.w12) << c.name;
        EXPECT_EQ(record[13], c.w13) << c.name;
    }
}
