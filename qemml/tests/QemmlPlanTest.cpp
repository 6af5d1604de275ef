// The buffer render plan and the step services: the stack program over
// image lists, the route of each set of executor kinds, the board JPEG 2000
// encode layouts and decode preparation, burn-in overlay sizes and blends,
// and internal render memory with its release.
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_bufferpv.h"
#include "qemml/qemml_bufferstep.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_prepare.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_route.h"
#include "qemml/tests/QemmlBufferSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qemmltest;

// Appends images of the given kinds; flags per image where given.
void Images(qemml_bufferinfo* record, const std::vector<std::int64_t>& kinds)
{
    // The ASSERT below returns from this helper alone, so a caller carries on with a shorter image
    // list when an image can't be made; that assertion also needs the void return type.
    for (std::int64_t kind : kinds) {
        qemml_image* image = qemml_image_new(record);
        ASSERT_NE(image, nullptr);
        // Image order is stack order: the planner reads the kinds by index, so the tables list
        // sources before the step that consumes them.
        image->vbuffercmd = kind;
    }
}

// The plan as text: per entry "sources>destination/outputkind" by image
// index, in plan order.
std::string Plan(const qemml_bufferinfo& record)
{
    // A record with no planned entries gives an empty string, which is what the underflow case
    // expects.
    std::string text;
    for (int i = 0; i < record.renderordercount; ++i) {
        // renderorder holds slots of renders, not pointers, so the text follows execution order
        // even where slots were filled differently.
        const qemml_render& entry = record.renders[record.renderorder[i]];
        if (!text.empty())
            text += " ";
        // Subtracting the start of images turns a source pointer into its index, which holds only
        // for pointers into this record's own array. Sources beyond sourcecount, such as a wipe
        // image, don't appear.
        for (int s = 0; s < entry.sourcecount; ++s)
            text += std::to_string(entry.psource[s] - record.images) + (s + 1 < entry.sourcecount ? "," : "");
        text += ">" + std::to_string(entry.pimagedest - record.images) + "/" + std::to_string(entry.outputkind);
    }
    return text;
}

constexpr std::int64_t P = QEMML_KIND_PICTURE;
constexpr std::int64_t R = QEMML_KIND_RENDER;
constexpr std::int64_t T = QEMML_KIND_TEMPORARY;

class QemmlPlan : public BufferPath {};

// Each kind pops and pushes a number of images, and the level must never fall short and must end
// at zero. For picture, picture, wipe, sink the level runs 1, 2, 1, 0: the wipe takes 0 and 1 and
// pushes 2, then the sink takes 2, giving "0,1>2/0 2>3/0".
TEST_F(QemmlPlan, StackProgramTable)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> kinds;
        // With 1, a render buffer that finds the stack empty is skipped without an entry; with 0
        // the same list fails with 35.
        int tolerance;
        int anaglyph;
        int result;
        // Checked for failing cases too: entries made before the failure stay in the record. With
        // a spare picture the sink takes the top of the stack, image 1, and the leftover image 0
        // is noticed only at the end.
        const char* plan;
        const char* log;
    };
    const Case cases[] = {
        {"one picture", {P, QEMML_KIND_VIDEOIO}, 0, 0, 0, "0>1/0", nullptr},
        {"wipe of two pictures", {P, P, QEMML_KIND_WIPE, QEMML_KIND_VIDEOIO}, 0, 0, 0, "0,1>2/0 2>3/0", nullptr},
        {"stereo sink", {P, P, QEMML_KIND_STEREOIO}, 0, 0, 0, "0,1>2/2", nullptr},
        {"quad sink", {P, P, P, P, QEMML_KIND_QUADIO}, 0, 0, 0, "0,1,2,3>4/4", nullptr},
        {"anaglyph sink", {P, P, QEMML_KIND_ANAGLYPHIO}, 0, 0, 0, "0,1>2/1", nullptr},
        {"alpha wipe of three", {P, P, P, QEMML_KIND_ALPHAWIPE, QEMML_KIND_MONOIO}, 0, 0, 0, "0,1,2>3/0 3>4/1",
         nullptr},
        {"stereo underflow", {P, QEMML_KIND_STEREOIO}, 0, 0, 35, "",
         "QEMML-Error:qemml_buffer_prepare_stack(000007) stacklevel:1 < pop:2-push:0"},
        {"pulldown: the second render buffer is forgiven", {P, R, R}, 1, 0, 0, "0>1/0", nullptr},
        {"pulldown without tolerance", {P, R, R}, 0, 0, 35, "0>1/0",
         "QEMML-Error:qemml_buffer_prepare_stack(000007) stacklevel:0 < pop:1-push:0"},
        {"a spare picture", {P, P, QEMML_KIND_VIDEOIO}, 0, 0, 35, "1>2/0",
         "QEMML-Error:qemml_buffer_prepare_stack(000007) stacklevel:1 != 0"},
        {"a plain temporary image passes", {P, T, QEMML_KIND_VIDEOIO}, 0, 0, 0, "0>2/0", nullptr},
        {"render buffer of an anaglyph pops two", {P, P, R}, 0, 1, 0, "0,1>2/0", nullptr},
    };
    // Each case gets a new record, since planning appends entries and changes image flags.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases fail with similar lines, so the log is emptied to keep an earlier case's
        // line from satisfying this one.
        ClearLog();
        Record record = NewRecord();
        Images(record.get(), c.kinds);
        // The mode lives on the record, not on an image: with it set, the same render buffer kind
        // pops two pictures instead of one.
        record->anaglyphmode = c.anaglyph ? 35 : 0;
        EXPECT_EQ(qemml_buffer_prepare_stack(mPath, record.get(), c.tolerance), c.result);
        EXPECT_EQ(Plan(*record), c.plan);
        // A null log means the log is not looked at; it does not assert that nothing was logged.
        if (c.log) {
            EXPECT_TRUE(LogHas(c.log));
        }
        // Planning marks entries as in use but leaves the executor at 0, so a plan alone names no
        // executor.
        for (int i = 0; i < record->renderordercount; ++i) {
            const qemml_render& entry = record->renders[record->renderorder[i]];
            EXPECT_EQ(entry.inuse, 1);
            EXPECT_EQ(entry.executor, 0);
        }
    }

    // The wipe image is its entry's third source (not counted) and is marked
    // temporary; a render buffer becomes the result.
    Record wipe = NewRecord();
    Images(wipe.get(), {P, P, QEMML_KIND_WIPE, R});
    ASSERT_EQ(qemml_buffer_prepare_stack(mPath, wipe.get(), 0), 0);
    // The wipe sits in psource[2] although sourcecount is 2, so code that walks only the counted
    // sources will not meet it.
    EXPECT_EQ(wipe->renders[0].psource[2], &wipe->images[2]);
    // Equality rather than a bit test: no other flag may be set on these images.
    EXPECT_EQ(wipe->images[2].flags, QEMML_IMAGE_TEMPORARY);
    EXPECT_EQ(wipe->images[3].flags, QEMML_IMAGE_RESULT | QEMML_IMAGE_TEMPORARY);

    // A temporary image behind a picture with a processing group, or with
    // the final-picture flag, makes an entry; a pass-through image hands on
    // its final-picture flag.
    Record groups = NewRecord();
    Images(groups.get(), {P, T, QEMML_KIND_PASS, QEMML_KIND_VIDEOIO});
    // This flag is what separates the list from the "plain temporary image" case above, where the
    // temporary image produced no entry and the sink read image 0 directly.
    groups->images[0].flags = QEMML_IMAGE_CROP;
    groups->images[2].flags = QEMML_IMAGE_FINAL;
    ASSERT_EQ(qemml_buffer_prepare_stack(mPath, groups.get(), 0), 0);
    // Image 1 is now a destination and the sink reads it. Image 2, the pass-through, appears
    // nowhere, so its final flag has to move to image 1, the image then on top of the stack.
    EXPECT_EQ(Plan(*groups), "0>1/0 1>3/0");
    EXPECT_TRUE(groups->images[1].flags & QEMML_IMAGE_FINAL);
}

// Every render step takes one image and gives one back, so the stack level stays at 1 until the
// sink. The 32-entry list is therefore valid as a stack program and can fail only on the number of
// entries.
TEST_F(QemmlPlan, ThirtyOneEntriesPlanAndTheThirtySecondFails)
{
    for (int entries : {31, 32}) {
        SCOPED_TRACE(entries);
        ClearLog();
        Record record = NewRecord();
        // A picture, then one-input render steps, then the sink.
        std::vector<std::int64_t> kinds{P};
        // The sink needs an entry of its own, so entries - 1 steps plus the sink make the wanted
        // number. With 32, the 31 steps fill the plan and the sink is the one refused.
        for (int i = 0; i < entries - 1; ++i)
            kinds.push_back(QEMML_KIND_RENDERSTEP);
        kinds.push_back(QEMML_KIND_VIDEOIO);
        Images(record.get(), kinds);
        const int result = qemml_buffer_prepare_stack(mPath, record.get(), 0);
        // The count is 31 in both runs: the refused entry must not be counted.
        EXPECT_EQ(record->renderordercount, 31);
        if (entries == 31) {
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_EQ(result, 35);
            EXPECT_TRUE(LogHas("QEMML-Error:qemml_buffer_prepare_stack(000007) too many render"));
        }
    }
}

// The route has one letter per executor kind present, in an order fixed by the path's direction
// and not by the entries. Kinds 1 and 128 give "td" on the output path and "dt" on the input path;
// kind 2 twice still gives a single "c".
TEST_F(QemmlPlan, RouteFollowsTheExecutorKinds)
{
    qemml_path* input = Open(kInputPath, false);
    ASSERT_NE(input, nullptr);
    struct Case {
        std::vector<std::int32_t> kinds;
        const char* output;
        const char* input;
    };
    const Case cases[] = {
        {{1}, "d", "d"},
        {{4, 1}, "rd", "rd"},
        {{1, 128}, "td", "dt"},
        {{2, 1, 16}, "jcd", "jdc"},
        {{32, 8, 64, 1, 4, 16, 128}, "rjtdfep", "rjdtfep"},
        {{2, 2, 1}, "cd", "dc"},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        Record record = NewRecord();
        for (std::int32_t kind : c.kinds) {
            qemml_render* entry = qemml_render_insert(record.get(), nullptr, 0);
            ASSERT_NE(entry, nullptr);
            // Set by hand, because the route depends on the executors of the entries and no
            // planning runs here.
            entry->executor = kind;
        }
        // A removed entry does not count.
        qemml_render* removed = qemml_render_insert(record.get(), nullptr, 0);
        // Kind 8 contributes a letter of its own in the full case, so if the removed entry still
        // counted, the empty list would no longer give an empty route.
        removed->executor = 8;
        qemml_render_remove(record.get(), removed);
        // Filled beforehand so that the empty case proves the function writes a terminator. The
        // longest route has seven letters, which with the terminator needs eight characters.
        char route[QEMML_ROUTE_TEXT] = "xxxxxxx";
        qemml_buffer_route(mPath, record.get(), route);
        EXPECT_STREQ(route, c.output);
        // The same buffer is used again without clearing, so each call must replace the whole
        // text.
        qemml_buffer_route(input, record.get(), route);
        EXPECT_STREQ(route, c.input);
    }
}

// Width, 4:2:2 and field coding choose the mode word and the number of codestream regions. Coding
// by fields doubles the count, 3 to 6 at width 1920, and adds 0x10000 to the mode, or 0x30000 when
// field 2 comes first.
TEST_F(QemmlPlan, BoardEncodeLayouts)
{
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t is422;
        std::int32_t interlace;
        std::int32_t operation;
        // A refusal gives 2 with a count of 0, yet the mode is already filled in, so the mode
        // alone doesn't tell that a layout is usable.
        int result;
        std::uint32_t mode;
        std::int32_t count;
    };
    const Case cases[] = {
        {"1920 progressive", 1920, 0, 0, 0x20001, 0, 1, 3},
        {"4096 progressive", 4096, 0, 0, 0x20001, 0, 2, 12},
        {"4:2:2 whatever the width", 4096, 1, 0, 0x20001, 0, 4, 2},
        {"2048 coded by fields, field 2 first", 2048, 0, 21, 0x20001, 0, 0x30001, 6},
        {"1920 coded by fields, field 1 first", 1920, 0, 12, 0x20001, 0, 0x10001, 6},
        {"4096 coded by fields is refused", 4096, 0, 12, 0x20001, 2, 0x10002, 0},
        {"4096 coded by fields, field 2 first", 4096, 0, 21, 0x20001, 2, 0x30002, 0},
        {"the other encoder", 1920, 0, 0, 0x80001, 0, 0x200, 1},
        {"the other encoder, 4:2:2 by fields", 1920, 1, 21, 0x80001, 0, 0x30100, 2},
        {"no board encoder", 1920, 0, 0, 0x10001, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        // mPath is shared by all cases, so both settings are written each time, zeros included.
        mPath->jpeg2000is422 = c.is422;
        mPath->jpeg2000interlace = c.interlace;
        qemml_image source;
        source.width = c.width;
        source.colourcode = 5;
        source.frametype = 12;
        source.fps = 25;
        source.pixelaspect = 1.0;
        qemml_image step;
        step.width = c.width;
        step.height = 1080;
        step.videomode = 0x060000;  // 4:4:4 in 8 bits
        step.coprooperation = c.operation;
        // Starts nonzero so that the zero expected below shows the step being turned into an
        // uncompressed raster.
        step.compression = 0x400103;
        EXPECT_EQ(qemml_prepare_jpeg2000_encode(mPath, nullptr, &step, &source), c.result);
        EXPECT_EQ(step.encode.mode, c.mode);
        EXPECT_EQ(step.encode.count, c.count);
        // These checks run for refused cases as well: the step takes the source's properties and
        // its raster sizes whatever the result.
        EXPECT_EQ(step.compression, 0);
        EXPECT_EQ(step.colourcode, 5);
        EXPECT_EQ(step.frametype, 12);
        EXPECT_EQ(step.fps, 25);
        // Three bytes per pixel, with no padding: 1920 gives a pitch of 5760 and a buffer of
        // 6220800 bytes.
        EXPECT_EQ(step.pitch, c.width * 3);
        EXPECT_EQ(step.vbuffersize, 1080 * c.width * 3);
        if (c.result == 2) {
            EXPECT_TRUE(LogHasPart("QEMML-Error:Program Error qemml_buffer:"));
        }
        // Only operations with the 0x20000 bit use the two-region layout, and a refused one has no
        // regions to check.
        if (c.operation & 0x20000 && c.result == 0) {
            EXPECT_EQ(step.encode.total, c.count * 0x380000);
            // One buffer serves for both the raster and the regions, so the larger decides. At
            // 1920 progressive the regions win, 11010048 against 6220800; for 4:2:2 at width 4096
            // the raster wins, 13271040 against 7340032.
            EXPECT_EQ(step.allocsize, std::max(step.vbuffersize, step.encode.total));
            // All first regions lie together at the front, followed by all second regions. With
            // count 6 the second ones start at 0x300000 and the last ends at 0x1500000, which
            // equals 6 * 0x380000, so nothing overlaps and no gap remains.
            for (int i = 0; i < c.count; ++i) {
                EXPECT_EQ(step.encode.offset1[i], i * 0x80000);
                EXPECT_EQ(step.encode.size1[i], 0x80000);
                EXPECT_EQ(step.encode.offset2[i], c.count * 0x80000 + i * 0x300000);
                EXPECT_EQ(step.encode.size2[i], 0x300000);
            }
        }
    }
    // The first case in the numbers of the board: regions two at 0x180000,
    // 0x480000, 0x780000, total 0xa80000.
    mPath->jpeg2000is422 = 0;
    // Set again so that this check doesn't depend on which case ended the table.
    mPath->jpeg2000interlace = 0;
    qemml_image source;
    source.width = 1920;
    qemml_image step;
    step.width = 1920;
    step.height = 1080;
    step.videomode = 0x060000;
    step.coprooperation = 0x20001;
    ASSERT_EQ(qemml_prepare_jpeg2000_encode(mPath, nullptr, &step, &source), 0);
    EXPECT_EQ(step.encode.total, 0xa80000);
    EXPECT_EQ(std::vector<std::int32_t>(step.encode.offset2, step.encode.offset2 + 3),
              (std::vector<std::int32_t>{0x180000, 0x480000, 0x780000}));
}

// The preparation rewrites the source's flags as well as the destination's. For operation 0x40010,
// 0x2c000 survives, the low bit is dropped and 0x200000 is added; 0xc000 alone does not survive.
// Operation 0x20002 drops 0x2c000 too and leaves just 0x800000.
TEST_F(QemmlPlan, DecodePreparationKeepsAndSetsFlagsByOperation)
{
    struct Case {
        std::int32_t operation;
        std::uint32_t sourceflags;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0x40010, 0x2c000 | 0x1, 0x200000 | 0x2c000},
        {0x40010, 0xc000, 0x200000},
        {0x40008, 0x1c000 | 0x40000, 0xa00000 | 0x1c000},
        {0x20002, 0x2c000, 0x800000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        qemml_image source;
        source.coprooperation = c.operation;
        source.flags = c.sourceflags;
        source.frametype = 21;
        source.fields.length1 = 100;
        source.fields.length2 = 90;
        // A colour space set on the source alone, so the equality below shows that the format was
        // copied across.
        source.colorformat.mColorSpaceID = ProcessingCoreFramework::DataIDs::DataIDInteger(std::uint64_t{1});
        qemml_image destination;
        // All bits start set so that clearing can be seen: each flag the source ends up with must
        // be gone from the destination.
        destination.flags = 0xffffffffu;
        destination.width = 1920;
        destination.height = 1080;
        destination.videomode = 0x060000;
        destination.compression = 0x400103;
        EXPECT_EQ(qemml_prepare_jpeg2000_decode(mPath, &source, &destination), 0);
        EXPECT_EQ(source.flags, c.expected);
        EXPECT_EQ(destination.flags & c.expected, 0u);
        EXPECT_EQ(destination.pitch, 1920 * 3);
        EXPECT_EQ(destination.vbuffersize, 1920 * 3 * 1080);
        EXPECT_EQ(destination.compression, 0);
        // Both codestream lengths are nonzero here, so the frame type is taken over as the field
        // order.
        EXPECT_EQ(source.fields.interlace, 21);
        EXPECT_TRUE(destination.colorformat == source.colorformat);
    }
}

// A second codestream is what makes a picture field coded. With length2 at 0 the interlace is 0
// even for frame type 21; with two lengths, frame type 0 falls back to 12.
TEST_F(QemmlPlan, DecodePreparationTakesTwoCodestreamsAsFields)
{
    struct Case {
        std::int32_t frametype, length1, length2;
        std::int32_t interlace;
    } cases[] = {
        {21, 100, 90, 21}, {12, 100, 90, 12}, {0, 100, 90, 12}, {21, 100, 0, 0}, {0, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frametype << " " << c.length1 << " " << c.length2);
        qemml_image source;
        source.coprooperation = 0x20002;
        source.frametype = c.frametype;
        source.fields.length1 = c.length1;
        source.fields.length2 = c.length2;
        qemml_image destination;
        destination.width = 1920;
        destination.height = 1080;
        destination.videomode = 0x060000;
        ASSERT_EQ(qemml_prepare_jpeg2000_decode(mPath, &source, &destination), 0);
        EXPECT_EQ(source.fields.interlace, c.interlace);
    }
}

// The raster height is height1 + height2. Without path defaults the size is halved until it fits,
// and the scale doubles each time: 8192 x 4320 becomes 2048 x 1080, taking x from 1.5 to 6 and y,
// where 0 counts as 1, to 4. Given path defaults are used as they stand, so 4096 is not halved
// there.
TEST_F(QemmlPlan, OverlaySizesFollowTheDefaultsOrTheRaster)
{
    struct Case {
        const char* name;
        std::int32_t width, height1, height2;
        double scalex, scaley;
        std::int32_t defwidth, defheight;
        std::int32_t overlaywidth, overlayheight;
        float outscalex, outscaley;
    };
    const Case cases[] = {
        {"4096 x 2 x 1080 halves", 4096, 1080, 1080, 0, 0, 0, 0, 2048, 1080, 2.0f, 2.0f},
        {"HD stays", 1920, 540, 540, 0, 0, 0, 0, 1920, 1080, 1.0f, 1.0f},
        {"8192 halves twice from a default scale", 8192, 2160, 2160, 1.5, 0, 0, 0, 2048, 1080, 6.0f, 4.0f},
        {"path defaults", 4096, 1080, 1080, 0.5, 0.25, 720, 576, 720, 576, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every path value is written in each case, because defaults left from an earlier one
        // would override the raster.
        mPath->params.video.width = c.width;
        mPath->params.video.height1 = c.height1;
        mPath->params.video.height2 = c.height2;
        mPath->burninscalex = c.scalex;
        mPath->burninscaley = c.scaley;
        mPath->burninwidth = c.defwidth;
        mPath->burninheight = c.defheight;
        Record record = NewRecord();
        qemml_burnin_alloc(mPath, record.get(), 0, 0);
        EXPECT_EQ(record->burninwidth, c.overlaywidth);
        EXPECT_EQ(record->burninheight, c.overlayheight);
        // Exact comparison works because all expected scales are exactly representable in binary.
        EXPECT_EQ(record->burninscalex, c.outscalex);
        EXPECT_EQ(record->burninscaley, c.outscaley);
        EXPECT_EQ(record->burninfactor, 1.0);
        // Working out the sizes doesn't depend on getting overlay memory: the fields above are
        // filled while the address stays null.
        EXPECT_EQ(record->overlays[0].address, nullptr);
    }
}

TEST_F(QemmlPlan, OverlaysAreAllocatedZeroedAndReleasedWithTheRecord)
{
    mPath->params.video.width = 64;
    mPath->params.video.height1 = 16;
    mPath->params.video.height2 = 16;
    MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, this, 16, 16), PvPointer(0xf970021, nullptr, 0, 0), PvEnd()};
    Record record = Walk(list);
    ASSERT_NE(record->overlays[0].address, nullptr);
    // Four bytes per pixel over both heights: 64 * (16 + 16) * 4 = 8192, the size named in the
    // failure line further down.
    EXPECT_EQ(record->overlays[0].size, 64 * 32 * 4);
    const std::vector<std::uint8_t> zero(64 * 32 * 4, 0);
    EXPECT_EQ(std::memcmp(record->overlays[0].address, zero.data(), zero.size()), 0);
    EXPECT_EQ(record->burninplacement[0], 0);
    qemml_burnin_alloc(mPath, record.get(), 1, 2);  // no third picture
    // Still one allocation after the second call. The exact counts here need the counters to start
    // from zero in this test.
    EXPECT_EQ(TestMemory::allocations, 1);
    // Overlays are released by the same call as the internal render blocks, and the address is
    // cleared so that it cannot be used or released again.
    qemml_free_renderinternal(mPath, record.get());
    EXPECT_EQ(record->overlays[0].address, nullptr);
    EXPECT_EQ(TestMemory::releases, 1);

    // Without memory options the overlay comes from the process heap,
    // zeroed, and goes back with the record.
    qemml_path* plain = Open(kInputPath, false);
    ASSERT_NE(plain, nullptr);
    // 32 + 0 gives the same raster as 16 + 16, so the 8192 zero bytes above still fit the
    // comparison.
    plain->params.video.width = 64;
    plain->params.video.height1 = 32;
    plain->params.video.height2 = 0;
    ClearLog();
    list[1].value.int64 = 0;
    Record heap = Walk(list, plain);
    ASSERT_NE(heap->overlays[0].address, nullptr);
    EXPECT_EQ(std::memcmp(heap->overlays[0].address, zero.data(), zero.size()), 0);
    qemml_free_renderinternal(plain, heap.get());
    EXPECT_EQ(heap->overlays[0].address, nullptr);

    // A host that refuses: the allocation fails with its line and the
    // placement is still stored.
    TestMemory::fail = true;
    ClearLog();
    Record failed = Walk(list);
    // The switch is static and would make later allocations fail as well, so it goes off before
    // anything is checked.
    TestMemory::fail = false;
    EXPECT_EQ(failed->overlays[0].address, nullptr);
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_burnin_alloc:: qemml_render_malloc(8192) failed"))
        << ::testing::PrintToString(LogLines());
}

// Overlay pixels of a blend.
std::vector<std::uint8_t> Blend(const std::vector<std::uint8_t>& picture, int pw, int ph, double x, double y,
                                std::vector<std::uint8_t> overlay, int ow = 4, int oh = 2)
{
    // The blend writes into the overlay it is given. Since that is a by-value copy, callers can
    // reuse one empty overlay for several blends.
    qemml_burnin_blend(nullptr, overlay.data(), picture.data(), ow, oh, pw, ph, x, y, 0.0, 0.0);
    return overlay;
}

TEST(QemmlBurninBlend, IntegerPositionsCopyHalfPixelsMixAndAlphaComposites)
{
    // A 2 x 1 opaque picture: red 200 and 100.
    const std::vector<std::uint8_t> picture = {200, 10, 0, 255, 100, 20, 0, 255};
    const std::vector<std::uint8_t> empty(4 * 2 * 4, 0);

    // At (1, 0) it is copied unchanged; nothing spills.
    std::vector<std::uint8_t> copied = Blend(picture, 2, 1, 1.0, 0.0, empty);
    // Four bytes per pixel: bytes 4 to 11 are pixels 1 and 2 of the top row, where a two-pixel
    // picture at x = 1 belongs.
    EXPECT_EQ(std::vector<std::uint8_t>(copied.begin() + 4, copied.begin() + 12),
              (std::vector<std::uint8_t>{200, 10, 0, 255, 100, 20, 0, 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(copied.begin() + 12, copied.end()), std::vector<std::uint8_t>(20, 0));

    // At (0.5, 0): every covered pixel mixes its two neighbours at 128/256.
    std::vector<std::uint8_t> half = Blend(picture, 2, 1, 0.5, 0.0, empty);
    // Two pixels at a half offset touch three. The middle red is (200 + 100) / 2 = 150, the outer
    // ones are halved, and alpha 255 * 128 / 256 is cut to 127. The middle alpha stays 255 because
    // the division follows the sum; cutting each half first would give 254.
    EXPECT_EQ(std::vector<std::uint8_t>(half.begin(), half.begin() + 12),
              (std::vector<std::uint8_t>{100, 5, 0, 127, 150, 15, 0, 255, 50, 10, 0, 127}));

    // Over an opaque overlay pixel a half-transparent one mixes by alpha.
    std::vector<std::uint8_t> base(4 * 2 * 4, 0);
    base[0] = 0;
    base[1] = 0;
    base[2] = 200;
    base[3] = 255;
    const std::vector<std::uint8_t> translucent = {255, 255, 255, 128};
    std::vector<std::uint8_t> over = Blend(translucent, 1, 1, 0.0, 0.0, base);
    // Alpha 128 acts as a weight of 128/256 on both sides: blue is 127.5 + 100, cut to 227. Alpha
    // is mixed the same way, 64 + 127.5 cut to 191, so an opaque overlay pixel does not stay
    // opaque.
    EXPECT_EQ(std::vector<std::uint8_t>(over.begin(), over.begin() + 4),
              (std::vector<std::uint8_t>{127, 127, 227, 191}));

    // Off the overlay, or with a missing picture, nothing happens.
    EXPECT_EQ(Blend(picture, 2, 1, 100.0, 0.0, empty), empty);
    // The picture is two wide, so from -3.5 it ends at -1.5, wholly left of the overlay.
    EXPECT_EQ(Blend(picture, 2, 1, -3.5, 0.0, empty), empty);
    // The missing picture is expressed by a width of 0; the pixel pointer itself is still valid.
    EXPECT_EQ(Blend(picture, 0, 1, 0.0, 0.0, empty), empty);
}

TEST_F(QemmlPlan, InternalRenderMemoryIsAlignedChainedAndReleased)
{
    Record record = NewRecord();
    // A request for 0 bytes still yields an aligned address, and its block size shows the fixed
    // extra of 8224 bytes that covers the header and the alignment.
    void* a = qemml_alloc_renderinternal(mPath, record.get(), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 4096, 0u);
    qemml_renderinternal* block = record->renderinternal;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->size, 8224);
    EXPECT_NE(block->cookie, nullptr);
    EXPECT_GE(static_cast<std::uint8_t*>(a), reinterpret_cast<std::uint8_t*>(block) + sizeof(qemml_renderinternal));
    // The end itself is allowed, since a request for 0 bytes leaves nothing behind the address to
    // use.
    EXPECT_LE(static_cast<std::uint8_t*>(a), reinterpret_cast<std::uint8_t*>(block) + 8224);
    void* b = qemml_alloc_renderinternal(mPath, record.get(), 100000);
    ASSERT_NE(b, nullptr);
    // Writes the full requested length, so the aligned address must have that much room behind it.
    std::memset(b, 0x5a, 100000);
    // The newest block is the head of the chain and points back to the older one; the release
    // follows these links, hence two releases from one call.
    EXPECT_EQ(record->renderinternal->previous, block);
    EXPECT_EQ(TestMemory::allocations, 2);
    qemml_free_renderinternal(mPath, record.get());
    EXPECT_EQ(record->renderinternal, nullptr);
    EXPECT_EQ(TestMemory::releases, 2);

    // Without memory options: the plain interface's heap block, given back
    // through it with the record.
    qemml_path* plain = Open(kInputPath, false);
    ASSERT_NE(plain, nullptr);
    ClearLog();
    Record own = NewRecord();
    void* d = qemml_alloc_renderinternal(plain, own.get(), 4096);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % 4096, 0u);
    EXPECT_NE(own->renderinternal->cookie, nullptr);
    // Only a lower bound for this interface, while the fall-back block below must have exactly the
    // requested size plus 8224.
    EXPECT_GE(own->renderinternal->size, 4096 + 8224);
    std::memset(d, 0x5a, 4096);
    qemml_free_renderinternal(plain, own.get());
    EXPECT_EQ(own->renderinternal, nullptr);
    EXPECT_FALSE(LogHasPart("QEMML-Error:")) << ::testing::PrintToString(LogLines());

    // A memory interface that gives nothing (a host that refuses): the heap,
    // with the fall-back line, released with the record as well.
    TestMemory::fail = true;
    ClearLog();
    Record heap = NewRecord();
    void* c = qemml_alloc_renderinternal(mPath, heap.get(), 4096);
    // Switched off before the ASSERT, which would otherwise leave the test with the static switch
    // still on.
    TestMemory::fail = false;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c) % 4096, 0u);
    // A null cookie marks a block from the heap fall-back; blocks obtained through a memory
    // interface carry a non-null one.
    EXPECT_EQ(heap->renderinternal->cookie, nullptr);
    EXPECT_EQ(heap->renderinternal->size, 4096 + 8224);
    EXPECT_TRUE(LogHas("QEMML:qemml_alloc_renderinternal: fallback to malloc"));
    qemml_free_renderinternal(mPath, heap.get());
    EXPECT_EQ(heap->renderinternal, nullptr);
}

}  // namespace
