// The JPEG 2000 planning passes: decode steps with their reduced-resolution
// decode and compensation, and the periodic transcode.
#include "qemml/qemml_jpeg2k.h"
#include "qemml/qemml_plan.h"
#include "qemml/qemml_prepare.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_renderapi.h"
#include "qemml/tests/QemmlBufferSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qemmltest;

namespace {

// Replaces the low four bits of outputselector and keeps the rest, so 0x35 with channel 2 becomes
// 0x32. The channel isn't masked here, so it must lie in 0 to 15; a larger value would set bits
// above the field.
void SetChannelForTest(qemml_image* image, std::uint32_t channel)
{
    image->outputselector = (image->outputselector & ~0xfu) | channel;
}

// Adds record keeping to BufferPath: the tests push their records into mRecords and work with bare
// pointers into them, and TearDown releases what is still there.
class QemmlPlanJp2k : public BufferPath {
protected:
    void TearDown() override
    {
        // The free takes mPath and reads the record, so it runs before the records are dropped and
        // before the base class tears down. A test that frees a record itself has to remove it
        // from mRecords as well, or it would be freed here a second time.
        for (Record& r : mRecords)
            qemml_free_renderinternal(mPath, r.get());
        mRecords.clear();
        BufferPath::TearDown();
    }
    // A record with one board entry from a source of the operation into a
    // sink.
    qemml_bufferinfo* OneEntry(std::int32_t op, int width, int height, int levels)
    {
        // The record stays in mRecords, which is what lets the bare pointer returned below outlive
        // this call.
        mRecords.push_back(NewRecord());
        qemml_bufferinfo* r = mRecords.back().get();
        // The source is created before the sink, which makes it images[0];
        // DecodeStepsAndTheirScale fetches it by that index.
        qemml_image* s = qemml_image_new(r);
        qemml_image* sink = qemml_image_new(r);
        s->width = width;
        s->height = height;
        s->levels = levels;
        s->coprooperation = op;
        s->compression = QEMML_KIND_JPEG2000;
        s->videomode = 0x490b0000;
        sink->vbuffercmd = QEMML_KIND_VIDEOIO;
        qemml_render& entry = r->renders[0];
        entry.psource[0] = s;
        entry.sourcecount = 1;
        entry.pimagedest = sink;
        entry.executor = QEMML_EXEC_DRIVER;
        entry.inuse = 1;
        r->renderorder[0] = 0;
        r->renderordercount = 1;
        return r;
    }
    // Takes a position in the plan, not a slot in renders. The two differ once a pass puts a new
    // step in front of an existing one, so the tests look steps up through renderorder. There is
    // no range check: position must be below renderordercount.
    static qemml_render* At(qemml_bufferinfo* r, int position) { return &r->renders[r->renderorder[position]]; }

    std::vector<Record> mRecords;
};

// Each case plans a single source-to-sink step and then checks the steps the pass put in front of
// it, the size and memory of the decode image, and the scale noted on the source.
TEST_F(QemmlPlanJp2k, DecodeStepsAndTheirScale)
{
    // The capability pass belongs to output paths; here the sources carry
    // their operation already.
    mPath->output = 0;
    // The source asks for a number of halvings, and the expected size shows how many were granted:
    // four turn 4096 x 2160 into 256 x 135 (both divided by 16), while the board decoder case
    // grants one of its four and gives 2048 x 1080. The width of 1917 gets none and is decoded
    // into an image 1920 wide.
    const struct {
        const char* name;
        std::int32_t op;
        int width, height, levels;
        double geometry;  // 0: none
        int raw8;
        // expectLevels counts halvings only. The RAW and RED cases expect 0 although their
        // pictures shrink, 6144 x 3240 to 4096 x 2160 for example, because that reduction is not
        // expressed in levels.
        int expectWidth, expectHeight, expectLevels;
        bool compensation;
        // Number of "Program Error" lines the pass logs while it still returns 0; logging them
        // does not make the plan fail.
        int programErrors;
    } cases[] = {
        {"CPU, four halvings", 0x10002, 4096, 2160, 4, 0, 0, 256, 135, 4, true, 0},
        {"board decoder, one level", 0x20002, 4096, 2160, 4, 0, 0, 2048, 1080, 1, true, 3},
        {"odd width keeps r = 0", 0x10002, 1917, 1080, 2, 0, 0, 1920, 1080, 0, true, 0},
        {"RAW debayer at the geometry's factor", 0x40010, 1917, 1081, 0, 0.5, 0, 960, 540, 0, false, 0},
        {"RED of 6144 on the 8-bit switch", 0x40008, 6144, 3240, 0, 0, 1, 4096, 2160, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mPath->jp2kraw8bit = c.raw8;
        qemml_bufferinfo* r = OneEntry(c.op, c.width, c.height, c.levels);
        qemml_image* s = &r->images[0];
        if (c.geometry > 0) {
            s->flags |= QEMML_IMAGE_GEOMETRY;
            s->geometry.scalex = s->geometry.scaley = c.geometry;
        }
        // The log is emptied for each case, so the count below covers this one call.
        ClearLog();
        ASSERT_EQ(qemml_plan_jpeg2000_decode(mPath, r), 0);
        int errors = 0;
        for (const std::string& line : LogLines())
            errors += line.find("Program Error qemml_prepare:") != std::string::npos ? 1 : 0;
        EXPECT_EQ(errors, c.programErrors);
        // The decode has to come first in the plan. The step that was there before moves to the
        // end, where it is picked up as the consumer.
        qemml_render* decode = At(r, 0);
        EXPECT_EQ(decode->executor, QEMML_EXEC_DECODE);
        EXPECT_EQ(decode->psource[0], s);
        qemml_image* d = decode->pimagedest;
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->tag, "*JPEG2000DECODE0*");
        EXPECT_EQ(d->width, c.expectWidth);
        EXPECT_EQ(d->height, c.expectHeight);
        EXPECT_EQ(d->vbuffercmd, QEMML_KIND_TEMPORARY);
        EXPECT_NE(d->vbufferaddr, nullptr);
        // The allocation is rounded to a multiple of 256 bytes and may therefore be larger than
        // the picture, but not smaller.
        EXPECT_EQ(d->allocsize % 256, 0);
        EXPECT_GE(d->allocsize, d->vbuffersize);
        EXPECT_EQ(s->scale.enable, 1);
        EXPECT_EQ(s->scale.mode, c.expectLevels);
        qemml_render* consumer = At(r, r->renderordercount - 1);
        // After a reduced decode the picture has to return to its nominal size: the decode image
        // gets a geometry of 1 / scale.x, so a scale of 0.5 needs a factor of 2, and an extra step
        // between decode and consumer applies it. The expected plan is then decode, compensation,
        // consumer.
        if (c.compensation) {
            ASSERT_EQ(r->renderordercount, 3);
            qemml_render* scale = At(r, 1);
            EXPECT_EQ(scale->psource[0], d);
            EXPECT_EQ(std::string(scale->pimagedest->tag), std::string(d->tag) + "PRESCALERCOMPENSATION*");
            EXPECT_EQ(consumer->psource[0], scale->pimagedest);
            EXPECT_TRUE(d->flags & QEMML_IMAGE_GEOMETRY);
            EXPECT_DOUBLE_EQ(d->geometry.scalex, 1.0 / s->scale.x);
        } else {
            // In the RAW case the decode itself delivers the factor of 0.5 the geometry asked for.
            // Nothing is left to compensate, and the consumer reads the decode image directly.
            EXPECT_EQ(consumer->psource[0], d);
        }
    }
    mPath->output = 1;
}

// Plans the same driver step twice, once with a picture in the coder's format and once with
// another, and compares the host's picture before and after. A last plan without encoder
// parameters must fail.
TEST_F(QemmlPlanJp2k, EncodeEntriesGetTheirOperationAndMemory)
{
    // Six bytes per pixel are three components of 16 bits. A line is 256 * 6 = 1536 bytes and the
    // picture 1536 * 128 = 196608 bytes.
    constexpr int kW = 256, kH = 128, kPitch = kW * 6;
    qemrender_jpeg2000_codestream_param block{};
    // The init call comes before the setters because it fills the whole block; validation comes
    // last, when all values are in place.
    qemrender_jpeg2000_codestream_param_init(&block, -1);
    qemrender_jpeg2000_codestream_param_set_xsize(&block, kW);
    qemrender_jpeg2000_codestream_param_set_ysize(&block, kH);
    qemrender_jpeg2000_codestream_param_set_bitdepth(&block, 12);
    qemrender_jpeg2000_codestream_param_set_interlaced(&block, 0);
    qemrender_jpeg2000_codestream_param_set_subsampling(&block, 0);
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_validate(&block, 3, nullptr), 1);
    // The path holds the address of a local variable, so the pointer has to be cleared before this
    // test returns.
    mPath->jpeg2000param = &block;
    mPath->jp2kencodeoptions = 1;  // encode in software only
    // The host's picture is the encode's source: the coder works on a copy
    // in memory of its own and the host's buffer is left as it was; a
    // picture in another format than the coder's is refused with the
    // reason, never coded from memory that does not hold it.
    const struct {
        const char* name;
        std::uint32_t videomode;  // the picture's (the coder's: 16-bit RGB)
        bool planned;
    } cases[] = {{"16-bit RGB picture", 0x490b0000, true}, {"8-bit 4:2:2 picture", 0x40000000, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(kPitch) * kH);
        // The i / kPitch term makes the lines differ. Without it every line would be the same,
        // since 1536 * 7 = 10752 is a multiple of 256; with it line n starts with the value n, and
        // a copy with shifted or repeated lines fails the comparison.
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<std::uint8_t>(i * 7 + i / kPitch);
        const std::vector<std::uint8_t> before = picture;
        mRecords.push_back(NewRecord());
        qemml_bufferinfo* r = mRecords.back().get();
        qemml_image* s = qemml_image_new(r);
        qemml_image* d = qemml_image_new(r);
        s->width = d->width = kW;
        s->height = d->height = kH;
        s->videomode = k.videomode;
        s->vbufferaddr = picture.data();
        s->vbuffersize = static_cast<std::int32_t>(picture.size());
        s->pitch = kPitch;
        d->compression = QEMML_KIND_JPEG2000;
        d->flags = QEMML_IMAGE_RESULT;
        // The channel is set on the destination only. Finding 2 on the coder's image later shows
        // that planning carried it over.
        SetChannelForTest(d, 2);
        // The reference stays bound to slot 0. The checks after planning read the step through it,
        // so they also require that the pass turns this entry into the encode in place.
        qemml_render& entry = r->renders[0];
        entry.psource[0] = s;
        entry.sourcecount = 1;
        entry.pimagedest = d;
        entry.executor = QEMML_EXEC_DRIVER;
        entry.inuse = 1;
        r->renderorder[0] = 0;
        r->renderordercount = 1;
        ClearLog();
        const int planned = qemml_plan_jpeg2000_encode(mPath, r);
        // Checked ahead of the branch, so that a refused plan has to leave the host's buffer alone
        // too.
        EXPECT_EQ(s->vbufferaddr, picture.data());
        EXPECT_EQ(picture, before);
        if (!k.planned) {
            EXPECT_NE(planned, 0);
            EXPECT_TRUE(LogHasPart("is not in the coder's format")) << ::testing::PrintToString(LogLines());
            continue;
        }
        ASSERT_EQ(planned, 0) << ::testing::PrintToString(LogLines());
        EXPECT_EQ(entry.executor, QEMML_EXEC_ENCODE);
        // The encode no longer reads the host's image but one the pass created. It carries the
        // operation, the flags and the output channel.
        qemml_image* c = entry.psource[0];
        ASSERT_NE(c, s);
        EXPECT_EQ(c->coprooperation, OPERATION_COPRO_KAKADU_ENCODE_JP2K);
        EXPECT_TRUE(c->flags & QEMML_IMAGE_ENCODESOURCE);
        EXPECT_TRUE(c->flags & QEMML_IMAGE_RESULT);
        EXPECT_EQ(c->outputselector & 0xf, 2u);
        // These are asserts because memcmp below reads vbuffersize bytes from this address: a null
        // pointer or too small an allocation must end the test first.
        ASSERT_NE(c->vbufferaddr, nullptr);
        EXPECT_NE(c->vbufferaddr, picture.data());
        EXPECT_EQ(c->allocsize % 256, 0);
        ASSERT_GE(c->allocsize, c->vbuffersize);
        ASSERT_EQ(c->vbuffersize, static_cast<std::int32_t>(picture.size()));
        // No job has run at this point, so the copy of the picture is made during planning itself.
        EXPECT_EQ(std::memcmp(c->vbufferaddr, picture.data(), picture.size()), 0);
    }

    // Without encoder parameters the encode cannot be planned.
    mPath->jpeg2000param = nullptr;
    // The record is given a complete encode step, so the missing parameter block is what makes the
    // plan fail.
    mRecords.push_back(NewRecord());
    qemml_bufferinfo* r2 = mRecords.back().get();
    qemml_image* s2 = qemml_image_new(r2);
    qemml_image* d2 = qemml_image_new(r2);
    d2->compression = QEMML_KIND_JPEG2000;
    r2->renders[0].psource[0] = s2;
    r2->renders[0].sourcecount = 1;
    r2->renders[0].pimagedest = d2;
    r2->renders[0].inuse = 1;
    r2->renders[0].executor = QEMML_EXEC_DRIVER;
    r2->renderordercount = 1;
    EXPECT_EQ(qemml_plan_jpeg2000_encode(mPath, r2), 1);
    EXPECT_TRUE(LogHasPart("qemml_hwcapable_encode_jp2k - no encoder parameters"));
    mPath->jp2kencodeoptions = 0;
}

// Runs the full prepare on a capture record and then looks for the encode and the board step,
// which must share one working image.
TEST_F(QemmlPlanJp2k, ACaptureIsEncodedFromTheImageTheBoardFills)
{
    // A capture into a JPEG 2000 buffer: the board fills the capture image
    // during the transfer and the encode codes it into the host's buffer.
    // The capture image is the coder's working image itself, with memory of
    // its own; nothing is copied into it while planning, when it holds no
    // picture yet.
    qemml_path* input = Open(kInputPath, true);
    ASSERT_NE(input, nullptr);
    // The fill value 0x5a makes any write into the host's buffer during planning visible; the
    // whole megabyte is compared at the end.
    std::vector<std::uint8_t> codestream(1 << 20, 0x5a);
    MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, codestream.data(), static_cast<MLint32>(codestream.size()),
                             static_cast<MLint32>(codestream.size())),
                   Pv(ML_IMAGE_COMPRESSION_INT32, QEMML_KIND_JPEG2000), PvEnd()};
    Record r = Walk(list, input);
    ASSERT_GE(r->imagecount, 1);
    qemml_image* c = &r->images[0];
    ASSERT_EQ(c->compression, QEMML_KIND_JPEG2000);
    // The dimensions come from the input path through the walk and go into the parameter block
    // next, so the test stops here if they are not positive.
    ASSERT_GT(c->width, 0);
    ASSERT_GT(c->height, 0);
    // Built after the walk because its size must be that of the capture image. Subsampling in the
    // block and jpeg2000is422 on the path are set together, so that both describe a 4:2:2 picture.
    qemrender_jpeg2000_codestream_param block{};
    qemrender_jpeg2000_codestream_param_init(&block, -1);
    qemrender_jpeg2000_codestream_param_set_xsize(&block, c->width);
    qemrender_jpeg2000_codestream_param_set_ysize(&block, c->height);
    qemrender_jpeg2000_codestream_param_set_bitdepth(&block, 8);
    qemrender_jpeg2000_codestream_param_set_interlaced(&block, 0);
    qemrender_jpeg2000_codestream_param_set_subsampling(&block, 1);
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_validate(&block, 3, nullptr), 1);
    input->jpeg2000param = &block;
    input->jpeg2000is422 = 1;
    input->jp2kencodeoptions = 1;  // encode in software: no board needed here
    r->bufferflags = 0x1;
    ClearLog();
    ASSERT_EQ(qemml_buffer_prepare(input, r.get(), 0), 0) << ::testing::PrintToString(LogLines());

    const qemml_render* encode = nullptr;
    const qemml_render* capture = nullptr;
    // The full prepare decides how many steps there are and in what order, so the two of interest
    // are found by executor instead of by position.
    for (int i = 0; i < r->renderordercount; ++i) {
        const qemml_render* e = At(r.get(), i);
        if (e->executor == QEMML_EXEC_ENCODE)
            encode = e;
        else if (e->executor == QEMML_EXEC_DRIVER)
            capture = e;
    }
    ASSERT_NE(encode, nullptr);
    ASSERT_NE(capture, nullptr);
    const qemml_image* working = encode->psource[0];
    EXPECT_STREQ(working->tag, "*JPEG2000CAPTURE0*");
    EXPECT_EQ(encode->pimagedest, c);
    // On a capture the image the board writes to stands in the source place of its step. The
    // encode reads the same image, which is how the two steps are joined without a copy.
    EXPECT_EQ(capture->psource[0], working);  // the board fills it
    EXPECT_EQ(working->coprooperation, OPERATION_COPRO_KAKADU_ENCODE_JP2K);
    ASSERT_NE(working->vbufferaddr, nullptr);
    EXPECT_GE(working->allocsize, working->vbuffersize);
    EXPECT_EQ(working->vbuffersize, working->pitch * working->height);
    // The tag is searched as a substring in every image of the record, because planning tags have
    // stars and a number around the name, as in *JPEG2000CAPTURE0*.
    for (int i = 0; i < r->imagecount; ++i)
        EXPECT_EQ(std::strstr(r->images[i].tag, "JPEG2000SOURCE"), nullptr) << r->images[i].tag;
    EXPECT_EQ(c->vbufferaddr, codestream.data());
    EXPECT_EQ(codestream, std::vector<std::uint8_t>(codestream.size(), 0x5a));
    // This record is a local one that TearDown does not know, so it is freed here, with the input
    // path it was planned on.
    qemml_free_renderinternal(input, r.get());
    input->jpeg2000param = nullptr;
}

// Plans 308 decode-render-encode chains in a row and notes which of them still have three steps
// after the transcode pass.
TEST_F(QemmlPlanJp2k, EveryThreeHundredSeventhPairKeepsItsDecode)
{
    qemrender_jpeg2000_codestream_param block{};
    block.width = 1920;
    block.height = 1080;
    block.profile = 3;
    mPath->jpeg2000param = &block;
    mPath->jp2kencodeoptions = 2;
    // The counter lives on the path's JPEG 2000 state and carries over from record to record;
    // starting at 0 fixes which pairs are kept.
    mPath->jp2k->transcodecounter = 0;
    std::vector<std::uint8_t> codestream(4096, 0);
    // FF 4F is the start-of-codestream marker. The SIZ marker takes bytes 2 and 3 and its length
    // bytes 4 and 5, so the big-endian Rsiz is in bytes 6 and 7: 0x0003 here, the same as the
    // block's profile.
    codestream[0] = 0xff;
    codestream[1] = 0x4f;
    codestream[7] = 3;  // Rsiz
    // decode Q -> R, R -> S, encode S -> P.
    auto pair = [&](int width, int height) {
        // Builds the three-step chain and runs the transcode pass on it, so the record returned is
        // already planned. The images are created with q first, which the loop below relies on
        // when it takes images[0].
        mRecords.push_back(NewRecord());
        qemml_bufferinfo* r = mRecords.back().get();
        r->bufferflags = 0x3;
        qemml_image* q = qemml_image_new(r);
        qemml_image* p = qemml_image_new(r);
        qemml_image* rr = qemml_image_new(r);
        qemml_image* s = qemml_image_new(r);
        q->vbufferaddr = codestream.data();
        q->vbuffersize = static_cast<std::int32_t>(codestream.size());
        q->compression = p->compression = QEMML_KIND_JPEG2000;
        q->flags = QEMML_IMAGE_ENCODESOURCE;
        q->width = width;
        q->height = height;
        q->coprooperation = OPERATION_COPRO_PELKA_DECODE_JP2K;
        const qemml_image* from[3] = {q, rr, s};
        qemml_image* to[3] = {rr, s, p};
        const std::int32_t kinds[3] = {QEMML_EXEC_DECODE, QEMML_EXEC_DRIVER, QEMML_EXEC_ENCODE};
        // Each destination is the next step's source, and slot i is also position i, so the chain
        // runs in the order in which it is written.
        for (int i = 0; i < 3; ++i) {
            qemml_render& e = r->renders[i];
            e.psource[0] = const_cast<qemml_image*>(from[i]);
            e.sourcecount = 1;
            e.pimagedest = to[i];
            e.executor = kinds[i];
            e.inuse = 1;
            r->renderorder[i] = i;
        }
        r->renderordercount = 3;
        EXPECT_EQ(qemml_plan_jpeg2000_transcode(mPath, r), 0);
        return r;
    };
    std::vector<int> kept;
    // Indices 0 to 307 are just enough to reach the second pair that is kept.
    for (int i = 0; i < 308; ++i) {
        qemml_bufferinfo* r = pair(1920, 1080);
        qemml_image* q = &r->images[0];
        // Whether or not the decode is kept, the source becomes a transcode source and the last
        // step reads it directly instead of the rendered image.
        EXPECT_EQ(q->coprooperation, OPERATION_COPRO_KAKADU_TRANSCODE_JP2K);
        const qemml_render* last = At(r, r->renderordercount - 1);
        EXPECT_EQ(last->psource[0], q);
        // In a kept pair the source itself now carries the transcode operation, so the decode step
        // needs an image of its own that still has the decode operation. In the other pairs the
        // decode and render steps are gone and only the encode remains.
        if (r->renderordercount == 3) {
            kept.push_back(i);
            EXPECT_NE(At(r, 0)->psource[0], q);  // a copy still decodes
            EXPECT_EQ(At(r, 0)->psource[0]->coprooperation, OPERATION_COPRO_PELKA_DECODE_JP2K);
        } else {
            EXPECT_EQ(r->renderordercount, 1);
        }
        // Freed and removed on each turn: 308 records do not pile up, and TearDown does not meet
        // this one again.
        qemml_free_renderinternal(mPath, r);
        mRecords.pop_back();
    }
    EXPECT_EQ(kept, (std::vector<int>{0, 307}));

    // A 4K pair on a board of generation 2 never keeps its decode.
    block.width = 4096;
    block.height = 2160;
    // With the counter at 0 a 1920 x 1080 pair kept its decode above, so the single step expected
    // here comes from the picture size and the board generation, not from the count.
    mPath->jp2k->transcodecounter = 0;
    mPath->boardgeneration = 2;
    qemml_bufferinfo* big = pair(4096, 2160);
    EXPECT_EQ(big->renderordercount, 1);
    mPath->jpeg2000param = nullptr;
}

// Builds a decode followed by one or two steps by hand and runs only the layout check on it, which
// returns 0 or refuses with 1 and a logged reason.
TEST_F(QemmlPlanJp2k, DecodedPictureReachesOnlyARenderBufferOfItsLayout)
{
    // A Pelka board decodes to 12 bits (4:2:2 here); the board's render
    // during the transfer copies the decoded picture into the render buffer
    // as it is. A render buffer described in another storage or colour
    // layout would be reported complete holding a picture it does not
    // describe: the plan is refused with the reason instead, before any job.
    constexpr std::uint32_t k12 = 0x48000000, k8 = 0x40000000, k12x444 = 0x480b0000;
    // k12 and k8 differ only in 0x08000000, k12 and k12x444 only in 0x000b0000, so the refused
    // cases test storage and colour layout separately. The last two cases have the same mismatch
    // as the second and still pass, because software renders the buffer or there is no render
    // buffer.
    const struct {
        const char* name;
        std::uint32_t decoded;  // the decode image's video mode
        std::uint32_t buffer;   // the render buffer's
        std::int32_t executor;  // of the step into the render buffer
        bool scale;             // a board scale step between decode and buffer
        bool sink;              // the board plays the picture out instead
        bool planned;
    } cases[] = {
        {"12-bit render buffer", k12, k12, QEMML_EXEC_DRIVER, false, false, true},
        {"8-bit render buffer", k12, k8, QEMML_EXEC_DRIVER, false, false, false},
        {"8-bit render buffer behind a board scale", k12, k8, QEMML_EXEC_DRIVER, true, false, false},
        {"4:4:4 decode into a 4:2:2 render buffer", k12x444, k12, QEMML_EXEC_DRIVER, false, false, false},
        {"8-bit render buffer rendered in software", k12, k8, QEMML_EXEC_SOFTWARE, false, false, true},
        {"decode played out", k12, k8, QEMML_EXEC_DRIVER, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mRecords.push_back(NewRecord());
        qemml_bufferinfo* r = mRecords.back().get();
        qemml_image* s = qemml_image_new(r);
        qemml_image* decoded = qemml_image_new(r);
        qemml_image* scaled = c.scale ? qemml_image_new(r) : nullptr;
        qemml_image* buffer = qemml_image_new(r);
        s->compression = QEMML_KIND_JPEG2000;
        s->coprooperation = OPERATION_COPRO_PELKA_DECODE_JP2K;
        // The tag is written by hand because the refusal names the decode image by it, and the
        // test looks for that text in the log.
        std::snprintf(decoded->tag, sizeof decoded->tag, "*JPEG2000DECODE0*");
        decoded->vbuffercmd = QEMML_KIND_TEMPORARY;
        decoded->flags = QEMML_IMAGE_TEMPORARY;
        decoded->videomode = c.decoded;
        if (scaled) {
            scaled->vbuffercmd = QEMML_KIND_TEMPORARY;
            scaled->flags = QEMML_IMAGE_TEMPORARY;
            // The scaled image keeps the decode's video mode. The mismatch therefore appears only
            // at the step into the render buffer, and the check has to reach the decode through
            // the scale step.
            scaled->videomode = c.decoded;
        }
        if (c.sink) {
            buffer->vbuffercmd = QEMML_KIND_VIDEOIO;
            buffer->flags = QEMML_IMAGE_SINK;
        } else {
            std::snprintf(buffer->tag, sizeof buffer->tag, "*RENDER*");
            buffer->vbuffercmd = QEMML_KIND_RENDER;
            buffer->flags = QEMML_IMAGE_RESULT | QEMML_IMAGE_TEMPORARY;
        }
        buffer->videomode = c.buffer;
        // Appends to the plan order while the slot is chosen by the caller. Without a scale step
        // slots 0 and 2 are used, which gives renderorder {0, 2} and a count of 2; slot 1 stays
        // out of the plan.
        auto step = [r](int slot, qemml_image* from, qemml_image* to, std::int32_t executor) {
            qemml_render& e = r->renders[slot];
            e.psource[0] = from;
            e.sourcecount = 1;
            e.pimagedest = to;
            e.executor = executor;
            e.inuse = 1;
            r->renderorder[r->renderordercount++] = slot;
        };
        // Must precede the first step call, which uses the count as its write position.
        r->renderordercount = 0;
        step(0, s, decoded, QEMML_EXEC_DECODE);
        if (scaled)
            step(1, decoded, scaled, QEMML_EXEC_DRIVER);
        step(2, scaled ? scaled : decoded, buffer, c.executor);
        ClearLog();
        const int result = qemml_plan_jpeg2000_decodelayout(mPath, r);
        if (c.planned) {
            EXPECT_EQ(result, 0) << ::testing::PrintToString(LogLines());
            // An accepted plan must also be silent: the log was cleared just before the call, so
            // any line in it comes from this check.
            EXPECT_TRUE(LogLines().empty()) << ::testing::PrintToString(LogLines());
        } else {
            EXPECT_EQ(result, 1);
            // The refusal has to name both the decode operation and the image it writes, and then
            // say why the step into the buffer cannot work.
            EXPECT_TRUE(LogHasPart("OPERATION_COPRO_PELKA_DECODE_JP2K decodes into *JPEG2000DECODE0*"))
                << ::testing::PrintToString(LogLines());
            EXPECT_TRUE(LogHasPart("does not convert the decoded picture")) << ::testing::PrintToString(LogLines());
        }
    }
}

}  // namespace
