// The planning passes after the stack program: render mode, folds, LUT
// share and collapse; debayer, anaglyph, output channels, executor kinds and
// overlay copies; software finalize; geometry, image formats, legal-range
// LUTs and transfer marks; and the whole sequence with its route.
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_bufferpv.h"
#include "qemml/qemml_plan.h"
#include "qemml/qemml_prepare.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_route.h"
#include "platform/sv/sv_errors.h"
#include "qemml/tests/QemmlBufferSupport.h"

#include "platform/board/SimBoard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qemmltest;

constexpr std::int64_t P = QEMML_KIND_PICTURE;
constexpr std::int64_t T = QEMML_KIND_TEMPORARY;

// The plan as text: per entry "sources>destination:kind" by image index.
std::string Plan(const qemml_bufferinfo& record)
{
    std::string text;
    for (int i = 0; i < record.renderordercount; ++i) {
        const qemml_render& entry = record.renders[record.renderorder[i]];
        if (!text.empty())
            text += " ";
        for (int s = 0; s < entry.sourcecount; ++s)
            text += std::to_string(entry.psource[s] - record.images) + (s + 1 < entry.sourcecount ? "," : "");
        text += ">" + std::to_string(entry.pimagedest - record.images) + ":" + std::to_string(entry.executor);
    }
    return text;
}

// An image of the record with kind, flags and size.
qemml_image* Add(qemml_bufferinfo* record, std::int64_t kind, std::uint32_t flags = 0, std::int32_t width = 0,
                 std::int32_t height = 0)
{
    qemml_image* image = qemml_image_new(record);
    image->vbuffercmd = kind;
    image->flags = flags;
    image->width = width;
    image->height = height;
    return image;
}

// An entry at the end of the plan.
qemml_render* Step(qemml_bufferinfo* record, std::vector<qemml_image*> sources, qemml_image* destination,
                   std::int32_t executor = 0)
{
    qemml_render* entry = qemml_render_insert(record, nullptr, 0);
    for (std::size_t s = 0; s < sources.size(); ++s)
        entry->psource[s] = sources[s];
    entry->sourcecount = static_cast<std::int32_t>(sources.size());
    entry->pimagedest = destination;
    entry->executor = executor;
    return entry;
}

std::string Tag(const qemml_image* image)
{
    return image ? image->tag : "";
}

class QemmlPlanPasses : public BufferPath {
protected:
    void SetUp() override
    {
        BufferPath::SetUp();
        mPath->device.widthlimit = 4096;
        mPath->device.typeflag = 1;
    }
};

TEST_F(QemmlPlanPasses, RenderModeTable)
{
    struct Case {
        const char* name;
        std::int32_t limit;
        std::int32_t typeflag;
        std::int32_t processingflags;
        std::function<void(qemml_bufferinfo*)> build;
        int mode;
    };
    const Case cases[] = {
        {"one picture on the board", 4096, 1, 0,
         [](qemml_bufferinfo* r) { Step(r, {Add(r, P, 0, 1920, 1080)}, Add(r, QEMML_KIND_VIDEOIO)); }, 1},
        {"a render buffer wider than the limit", 2048, 1, 0,
         [](qemml_bufferinfo* r) {
             qemml_image* render = Add(r, QEMML_KIND_RENDER, 0, 4096, 2160);
             r->renderbuffers[r->renderbuffercount++] = render;
             Step(r, {Add(r, P)}, render);
         },
         2},
        {"a limit of 0 with a render buffer", 0, 1, 0,
         [](qemml_bufferinfo* r) {
             qemml_image* render = Add(r, QEMML_KIND_RENDER, 0, 0, 0);
             r->renderbuffers[r->renderbuffercount++] = render;
             Step(r, {Add(r, P)}, render);
         },
         2},
        {"forced software", 4096, 1, 1,
         [](qemml_bufferinfo* r) { Step(r, {Add(r, P)}, Add(r, QEMML_KIND_VIDEOIO)); }, 2},
        {"a wipe of two on a board without multi-input steps", 4096, 0, 0,
         [](qemml_bufferinfo* r) { Step(r, {Add(r, P), Add(r, P)}, Add(r, QEMML_KIND_WIPE)); }, 2},
        {"two pictures into a stereo sink", 4096, 0, 0,
         [](qemml_bufferinfo* r) { Step(r, {Add(r, P), Add(r, P)}, Add(r, QEMML_KIND_STEREOIO)); }, 1},
        {"a 3D LUT", 4096, 1, 0,
         [](qemml_bufferinfo* r) { Step(r, {Add(r, P, QEMML_IMAGE_LUT3D)}, Add(r, QEMML_KIND_VIDEOIO)); }, 2},
        {"a float picture", 4096, 1, 0,
         [](qemml_bufferinfo* r) {
             qemml_image* source = Add(r, P);
             source->videomode = 0x72000000;
             Step(r, {source}, Add(r, QEMML_KIND_VIDEOIO));
         },
         2},
        {"a destination wider than the limit", 2048, 1, 0,
         [](qemml_bufferinfo* r) { Step(r, {Add(r, P)}, Add(r, T, 0, 4096, 2160)); }, 2},
        {"a geometry value of 0xfd2a016 that is NaN", 4096, 1, 0,
         [](qemml_bufferinfo* r) {
             qemml_image* source = Add(r, P, QEMML_IMAGE_GEOMETRY2A);
             source->geometry.value2a = std::nan("");
             Step(r, {source}, Add(r, QEMML_KIND_VIDEOIO));
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mPath->device.widthlimit = c.limit;
        mPath->device.typeflag = c.typeflag;
        mPath->processingflags = c.processingflags;
        mPath->params.image.width = 1920;
        Record record = NewRecord();
        c.build(record.get());
        int mode = 0;
        EXPECT_EQ(qemml_plan_rendermode(mPath, record.get(), &mode), 0);
        EXPECT_EQ(mode, c.mode);
    }
    mPath->processingflags = 0;
}

TEST_F(QemmlPlanPasses, FoldsAndCollapse)
{
    // A crop on a copy of the picture moves onto the picture; the reader of
    // the copy reads the picture and the copy step goes.
    {
        Record r = NewRecord();
        qemml_image* picture = Add(r.get(), P, QEMML_IMAGE_FRAMETYPE);
        qemml_image* copy = Add(r.get(), T, QEMML_IMAGE_CROP | QEMML_IMAGE_TEMPORARY);
        copy->crop[0] = 0.5;
        qemml_image* wipe = Add(r.get(), QEMML_KIND_WIPE);
        Step(r.get(), {picture}, copy, 1);
        Step(r.get(), {copy}, wipe, 1);
        EXPECT_EQ(qemml_plan_fold(mPath, r.get(), 0x100, QEMML_GROUPS_P, 1), 0);
        EXPECT_EQ(Plan(*r), "0>2:1");
        EXPECT_TRUE(picture->flags & QEMML_IMAGE_CROP);
        EXPECT_EQ(picture->crop[0], 0.5);
    }
    // Read by a two-input anaglyph mix on the board, the copy stays: the
    // group moves onto the picture and is cleared from the copy.
    {
        Record r = NewRecord();
        qemml_image* picture = Add(r.get(), P, QEMML_IMAGE_FRAMETYPE);
        qemml_image* copy = Add(r.get(), T, QEMML_IMAGE_CROP | QEMML_IMAGE_TEMPORARY);
        qemml_image* other = Add(r.get(), P);
        qemml_image* mix = Add(r.get(), QEMML_KIND_ANAGLYPH);
        Step(r.get(), {picture}, copy, 1);
        Step(r.get(), {other, copy}, mix, 1);
        EXPECT_EQ(qemml_plan_fold(mPath, r.get(), 0x100, QEMML_GROUPS_P, 1), 0);
        EXPECT_EQ(Plan(*r), "0>1:1 2,1>3:1");
        EXPECT_TRUE(picture->flags & QEMML_IMAGE_CROP);
        EXPECT_FALSE(copy->flags & QEMML_IMAGE_CROP);
    }
    // A candidate without a reader ends the pass, though a later entry would
    // qualify.
    {
        Record r = NewRecord();
        qemml_image* first = Add(r.get(), P, QEMML_IMAGE_FRAMETYPE);
        qemml_image* alone = Add(r.get(), T, QEMML_IMAGE_CROP);
        Step(r.get(), {first}, alone, 1);
        qemml_image* second = Add(r.get(), P, QEMML_IMAGE_FRAMETYPE);
        qemml_image* copy = Add(r.get(), T, QEMML_IMAGE_CROP);
        qemml_image* wipe = Add(r.get(), QEMML_KIND_WIPE);
        Step(r.get(), {second}, copy, 1);
        Step(r.get(), {copy}, wipe, 1);
        EXPECT_EQ(qemml_plan_fold(mPath, r.get(), 0x100, QEMML_GROUPS_P, 1), 0);
        EXPECT_EQ(Plan(*r), "0>1:1 2>3:1 3>4:1");
        EXPECT_FALSE(second->flags & QEMML_IMAGE_CROP);
    }
    EXPECT_EQ(qemml_plan_fold(mPath, NewRecord().get(), 0x100, 0x800, 3), SV_ERROR_PARAMETER);
    EXPECT_EQ(qemml_plan_collapse(mPath, NewRecord().get(), 0x100, 64), SV_ERROR_PARAMETER);

    // Collapse: a plain copy into a frame-typed image goes, its producer
    // writes the copy's destination; a copied image with the frame type flag
    // or a processing group keeps its copy step.
    struct Case {
        const char* name;
        std::uint32_t copied;
        const char* plan;
    } cases[] = {
        {"a temporary copy goes", QEMML_IMAGE_TEMPORARY, "0>2:2"},
        {"a copied image with a frame type stays", QEMML_IMAGE_TEMPORARY | QEMML_IMAGE_FRAMETYPE, "0>1:2 1>2:2"},
        {"a copied image with a crop stays", QEMML_IMAGE_TEMPORARY | QEMML_IMAGE_CROP, "0>1:2 1>2:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record r = NewRecord();
        qemml_image* picture = Add(r.get(), P);
        qemml_image* copied = Add(r.get(), T, c.copied);
        qemml_image* render = Add(r.get(), QEMML_KIND_RENDER, QEMML_IMAGE_FRAMETYPE | QEMML_IMAGE_RESULT);
        Step(r.get(), {picture}, copied, 2);
        Step(r.get(), {copied}, render, 2);
        EXPECT_EQ(qemml_plan_optimize(mPath, r.get(), 2, 0), 0);
        EXPECT_EQ(Plan(*r), c.plan);
        // With the pulldown flag modes 1 and 2 collapse nothing.
        Record p = NewRecord();
        qemml_image* pp = Add(p.get(), P);
        qemml_image* pt = Add(p.get(), T, QEMML_IMAGE_TEMPORARY);
        qemml_image* pr = Add(p.get(), QEMML_KIND_RENDER, QEMML_IMAGE_FRAMETYPE);
        Step(p.get(), {pp}, pt, 2);
        Step(p.get(), {pt}, pr, 2);
        EXPECT_EQ(qemml_plan_optimize(mPath, p.get(), 2, 1), 0);
        EXPECT_EQ(p->renderordercount, 2);
    }
    // Mode 128 collapses also with the pulldown flag.
    Record r = NewRecord();
    qemml_image* rp = Add(r.get(), P);
    qemml_image* rt = Add(r.get(), T, QEMML_IMAGE_TEMPORARY);
    qemml_image* rr = Add(r.get(), QEMML_KIND_RENDER, QEMML_IMAGE_FRAMETYPE);
    Step(r.get(), {rp}, rt, 128);
    Step(r.get(), {rt}, rr, 128);
    EXPECT_EQ(qemml_plan_optimize(mPath, r.get(), 128, 1), 0);
    EXPECT_EQ(Plan(*r), "0>2:128");
}

TEST_F(QemmlPlanPasses, LutShareOfTwoProducers)
{
    std::vector<std::uint32_t> table(512, 7);
    auto build = [&](qemml_bufferinfo* r, void* second) {
        qemml_image* a = Add(r, P, QEMML_IMAGE_LUT1);
        qemml_image* b = Add(r, P, QEMML_IMAGE_LUT1);
        a->lut1.table = table.data();
        a->lut1.tablebytes = 2048;
        b->lut1.table = second;
        b->lut1.tablebytes = 2048;
        qemml_image* x = Add(r, T);
        qemml_image* y = Add(r, T);
        Step(r, {a}, x, 1);
        Step(r, {b}, y, 1);
        Step(r, {x, y}, Add(r, QEMML_KIND_WIPE), 1);
    };
    Record same = NewRecord();
    build(same.get(), table.data());
    EXPECT_EQ(qemml_plan_lutshare(mPath, same.get(), 1), 0);
    EXPECT_EQ(same->images[0].lutshare, 1);
    EXPECT_EQ(same->images[1].lutshare, 1);
    Record other = NewRecord();
    std::vector<std::uint32_t> table2(512, 7);
    build(other.get(), table2.data());
    EXPECT_EQ(qemml_plan_lutshare(mPath, other.get(), 1), 0);
    EXPECT_EQ(other->images[0].lutshare, 0);
}

TEST_F(QemmlPlanPasses, PictureStepsAndOutputChannels)
{
    // Debayer steps for the board only, for second sources.
    for (int mode : {1, 2}) {
        Record r = NewRecord();
        qemml_image* a = Add(r.get(), P);
        qemml_image* b = Add(r.get(), P, QEMML_IMAGE_DEBAYER);
        qemml_image* wipe = Add(r.get(), QEMML_KIND_WIPE);
        Step(r.get(), {a, b}, wipe);
        EXPECT_EQ(qemml_plan_debayer(mPath, r.get(), mode), 0);
        EXPECT_EQ(Plan(*r), mode == 1 ? "1>3:1 0,3>2:0" : "0,1>2:0");
        if (mode == 1) {
            EXPECT_EQ(Tag(&r->images[3]), "*TEMPRENDER-DEBAYER*");
        }
    }
    // The output window as a crop of the sources of a final picture.
    mPath->outputwindow = {1, 0.5, 0.5, 10.0, 20.0};
    Record window = NewRecord();
    qemml_image* picture = Add(window.get(), P);
    qemml_image* final = Add(window.get(), T, QEMML_IMAGE_FINAL);
    Step(window.get(), {picture}, final);
    EXPECT_EQ(qemml_plan_debayer(mPath, window.get(), 1), 0);
    EXPECT_TRUE(picture->flags & QEMML_IMAGE_CROP);
    EXPECT_EQ(picture->crop[3], 20.0);
    mPath->outputwindow = {};

    // A stereo buffer without burn-in: the anaglyph sink becomes a mono sink
    // fed by the mix of the two views.
    MLpv stereo[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, this, 16, 16), Pv(0xfd08012, 1), Pv(0xfd09012, 0),
                     PvPointer(ML_IMAGE_BUFFER_POINTER, this, 16, 16), Pv(0xfd09012, 0), PvEnd()};
    Record r = Walk(stereo);
    ASSERT_EQ(r->anaglyphmode, 35);
    ASSERT_EQ(qemml_buffer_prepare_stack(mPath, r.get(), 0), 0);
    ASSERT_EQ(qemml_plan_burnin(mPath, r.get()), 0);
    ASSERT_EQ(qemml_plan_renderimages(mPath, r.get(), 1), 0);
    const qemml_render* sink = qemml_render_find(r.get(), 0);
    ASSERT_NE(sink, nullptr);
    const qemml_render& last = r->renders[r->renderorder[r->renderordercount - 1]];
    EXPECT_EQ(Tag(last.pimagedest), "MONOIO");
    EXPECT_EQ(last.sourcecount, 1);
    EXPECT_EQ(last.outputkind, 1);
    EXPECT_EQ(last.executor, 1);
    EXPECT_EQ(Tag(last.psource[0]), "*ANAGLYPH*");
    EXPECT_EQ(last.psource[0]->steptype, 35);

    // One render buffer: its entry reads the picture of view 0 only when the
    // picture table has one, and the render buffer gets output channel 1.
    for (bool table : {false, true}) {
        Record b = NewRecord();
        qemml_image* source = Add(b.get(), P);
        qemml_image* render = Add(b.get(), QEMML_KIND_RENDER);
        b->renderbuffers[b->renderbuffercount++] = render;
        qemml_image* view = Add(b.get(), T, QEMML_IMAGE_FINAL);
        Step(b.get(), {source}, render);
        if (table)
            b->planning[2] = view;
        EXPECT_EQ(qemml_plan_overlay(mPath, b.get(), 1), 0);
        EXPECT_EQ(b->renders[b->renderorder[0]].psource[0], table ? view : source);
        EXPECT_EQ(render->outputselector & 0xf, table ? 1u : 0u);
    }
}

TEST_F(QemmlPlanPasses, OverlayCopies)
{
    // Without a virtual path, on a board that is not type 28, only a step
    // of another executor makes a board overlay copy: the board reports no
    // overlay size, so it is 640 x 480.
    qemboard::SimBoard::InjectReplyWord(105, 28, 0);
    qemboard::SimBoard::InjectReplyWord(105, 32, 0);
    Record r = NewRecord();
    qemml_image* picture = Add(r.get(), P, 0, 1920, 1080);
    picture->outputselector = 1;
    Step(r.get(), {picture}, Add(r.get(), T), 2);
    EXPECT_EQ(qemml_plan_overlay(mPath, r.get(), 2), 0);
    ASSERT_EQ(r->renderordercount, 2);
    const qemml_render& copy = r->renders[r->renderorder[1]];
    EXPECT_EQ(Tag(copy.pimagedest), "OVERLAY");
    EXPECT_EQ(copy.executor, 1);
    EXPECT_EQ(copy.pimagedest->width, 640);
    EXPECT_EQ(copy.pimagedest->height, 480);
    EXPECT_EQ(picture->outputselector & 0xf, 0u);
    EXPECT_EQ(copy.pimagedest->outputselector & 0xf, 1u);
    qemboard::SimBoard::ResetControls();

    // With a virtual path on the device: a float picture is converted first
    // (not in mode 128), and the copy's memory comes from the host's memory
    // manager; a path whose memory is plain process memory cannot copy.
    MLopenid overlayhandle = 0;
    ASSERT_EQ(mlOpenByName("qemvideo", "OverlayIn", nullptr, &overlayhandle), ML_STATUS_NO_ERROR);
    auto* virtualpath = reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(overlayhandle));
    virtualpath->params.image.width = 640;
    virtualpath->params.image.height1 = 480;
    virtualpath->params.image.height2 = 0;
    virtualpath->params.image.videomode = 0x0b0000;
    qemml_path* plain = Open(kInputPath, false);
    ASSERT_NE(plain, nullptr);
    for (int mode : {1, 128}) {
        SCOPED_TRACE(mode);
        Record f = NewRecord();
        qemml_image* floatpicture = Add(f.get(), P, 0, 1920, 1080);
        floatpicture->videomode = 0x72000000;
        floatpicture->outputselector = 1;
        qemml_image* processed = Add(f.get(), T);
        Step(f.get(), {floatpicture}, processed);
        ClearLog();
        EXPECT_EQ(qemml_plan_overlay(plain, f.get(), mode), mode == 128 ? 0 : SV_ERROR_MALLOC);
        if (mode == 1) {
            EXPECT_TRUE(LogHas("QEMML-Error:qemml_buffer_prepare: the overlay copy of buffer 7 needs the host's "
                               "memory manager; the path was opened without ML_OPEN_QEM_MEMORY_VERSION_INT32 (2) "
                               "with the host memory callbacks and ML_OPEN_QEM_MEMORY_MANAGER_POINTER"))
                << ::testing::PrintToString(LogLines());
            EXPECT_EQ(Tag(f->renders[f->renderorder[1]].pimagedest), "CONVERT-OVERLAY");
        } else {
            // Copied by the processing framework stage: no host memory here.
            ASSERT_EQ(f->renderordercount, 2);
            const qemml_render& o = f->renders[f->renderorder[1]];
            EXPECT_EQ(Tag(o.pimagedest), "OVERLAY");
            EXPECT_EQ(o.overlaypath, virtualpath);
            EXPECT_EQ(o.executor, 128);
            EXPECT_EQ(o.pimagedest->width, 640);
        }
    }
    EXPECT_EQ(mlClose(overlayhandle), ML_STATUS_NO_ERROR);
}

TEST_F(QemmlPlanPasses, GeometrySweepsAndResizeSteps)
{
    mPath->params.image.width = 1280;
    mPath->params.image.height1 = 720;
    mPath->params.image.height2 = 0;
    // A chain of two processing steps resolves in two sweeps, the second
    // step planned first.
    Record chain = NewRecord();
    qemml_image* source = Add(chain.get(), P, 0, 640, 360);
    qemml_image* first = Add(chain.get(), T, QEMML_IMAGE_CROP);
    qemml_image* second = Add(chain.get(), T, QEMML_IMAGE_CROP);
    chain->rendermode = 1;
    Step(chain.get(), {first}, second, 1);
    Step(chain.get(), {source}, first, 1);
    EXPECT_EQ(qemml_plan_geometry(mPath, chain.get()), 0);
    EXPECT_EQ(second->width, 640);
    EXPECT_EQ(second->height, 360);
    EXPECT_GT(second->pitch, 0);
    // A destination with processing whose only source has no size stays
    // unresolved.
    Record open = NewRecord();
    open->rendermode = 1;
    qemml_image* unsized = Add(open.get(), P);
    qemml_image* cropped = Add(open.get(), T, QEMML_IMAGE_CROP);
    Step(open.get(), {unsized}, cropped, 1);
    ClearLog();
    EXPECT_EQ(qemml_plan_geometry(mPath, open.get()), SV_ERROR_PARAMETER);
    EXPECT_TRUE(LogHasPart("QEMML-Error:Program Error qemml_prepare:"));
    // Resize steps: none in mode 1, none in mode 128 for a source without
    // processing, one in mode 2.
    for (int mode : {1, 128, 2}) {
        SCOPED_TRACE(mode);
        Record r = NewRecord();
        r->rendermode = mode;
        qemml_image* small = Add(r.get(), P, 0, 640, 360);
        qemml_image* large = Add(r.get(), T, 0, 1280, 720);
        Step(r.get(), {small}, large, mode);
        EXPECT_EQ(qemml_plan_geometry(mPath, r.get()), 0);
        EXPECT_EQ(r->renderordercount, mode == 2 ? 2 : 1);
        if (mode == 2) {
            const qemml_render& resize = r->renders[r->renderorder[0]];
            EXPECT_EQ(Tag(resize.pimagedest), "*TEMPRENDER-RESIZE*0");
            EXPECT_EQ(resize.pimagedest->width, 1280);
            EXPECT_TRUE(r->images[0].flags & QEMML_IMAGE_GEOMETRY);
            EXPECT_EQ(r->renders[r->renderorder[1]].psource[0], resize.pimagedest);
        }
    }
}

TEST_F(QemmlPlanPasses, LegalRangeLutsOfBoardType21)
{
    mPath->boardtype = 21;
    mPath->params.image.width = 64;
    mPath->params.image.height1 = 8;
    std::vector<std::uint16_t> lut(8, 0xffff);
    lut[1] = 0;
    Record r = NewRecord();
    qemml_image* withlut2 = Add(r.get(), P, QEMML_IMAGE_LUT2, 64, 8);
    withlut2->lut2.table = lut.data();
    withlut2->lut2.entries = 8;
    withlut2->lut2.value = 9;
    qemml_image* primary = Add(r.get(), P, QEMML_IMAGE_PRIMARY, 64, 8);
    qemml_image* destination = Add(r.get(), T, 0, 64, 8);
    destination->colourcode = 2;
    destination->videomode = 0x400b0000;
    Step(r.get(), {withlut2, primary}, destination, 1);
    EXPECT_EQ(qemml_plan_geometry(mPath, r.get()), 0);
    const auto* legal = static_cast<const std::uint16_t*>(withlut2->lut2.table);
    ASSERT_NE(legal, lut.data());
    EXPECT_EQ(legal[0], 60379);
    EXPECT_EQ(legal[1], 4096);
    EXPECT_EQ(withlut2->lut2.value, 0);
    ASSERT_TRUE(primary->flags & QEMML_IMAGE_LUT1);
    const auto* defaults = static_cast<const std::uint16_t*>(primary->lut1.table);
    EXPECT_EQ(primary->lut1.tablebytes, 8192);
    EXPECT_EQ(defaults[0], 4096);
    EXPECT_EQ(defaults[1023], 60325);
    EXPECT_EQ(defaults[2047], 60325);
    EXPECT_EQ(defaults[3072], 0xffff);
    qemml_free_renderinternal(mPath, r.get());
    mPath->boardtype = 18;
}

TEST_F(QemmlPlanPasses, TransferMarks)
{
    std::vector<std::uint8_t> memory(64);
    Record r = NewRecord();
    qemml_image* picture = Add(r.get(), P);
    picture->vbufferaddr = memory.data();
    qemml_image* between = Add(r.get(), T);
    qemml_image* processed = Add(r.get(), T);
    qemml_image* sink = Add(r.get(), QEMML_KIND_VIDEOIO);
    Step(r.get(), {picture}, between, 2);
    Step(r.get(), {between}, processed, 2);
    Step(r.get(), {processed}, sink, 1);
    EXPECT_EQ(qemml_plan_transfermarks(mPath, r.get()), 0);
    // The software stage reads the picture but not what it wrote itself.
    EXPECT_EQ(picture->transfermarks, 0x0002u);
    EXPECT_EQ(between->transfermarks, 0u);
    // The board reads the processed picture, which the software stage
    // therefore writes out; the sink has no memory and no read mark.
    EXPECT_EQ(processed->transfermarks, 0x0001u | 0x20000u);
    EXPECT_EQ(sink->transfermarks, 0u);
    std::uint32_t mark = 7;
    EXPECT_EQ(qemml_plan_executormarks(mPath, 3, 1, &mark), SV_ERROR_PARAMETER);
    EXPECT_EQ(mark, 0u);
    EXPECT_EQ(qemml_plan_executormarks(mPath, 16, 0, &mark), 0);
    EXPECT_EQ(mark, 0x2000000u);
}

TEST_F(QemmlPlanPasses, TheWholeSequenceAndItsRoute)
{
    mPath->params.image.width = 64;
    mPath->params.image.height1 = 8;
    mPath->params.image.height2 = 0;
    std::vector<std::uint8_t> picture(1024);
    // One uncompressed picture: one board entry into the sink, route "d".
    MLpv plain[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, picture.data(), 1024, 1024), PvEnd()};
    Record r = Walk(plain);
    r->bufferflags = 0;
    EXPECT_EQ(qemml_buffer_prepare(mPath, r.get(), 0), 0);
    EXPECT_EQ(r->rendermode, 1);
    EXPECT_EQ(Plan(*r), "0>1:1");
    EXPECT_EQ(r->images[0].transfermarks, 0x0001u);
    char route[8] = {};
    qemml_buffer_route(mPath, r.get(), route);
    EXPECT_STREQ(route, "d");
    // A decode entry of the render thread before the board entry: "rd".
    Record d = Walk(plain);
    ASSERT_EQ(qemml_buffer_prepare(mPath, d.get(), 0), 0);
    qemml_render* decode = qemml_render_insert(d.get(), nullptr, 1);
    decode->executor = QEMML_EXEC_DECODE;
    qemml_buffer_route(mPath, d.get(), route);
    EXPECT_STREQ(route, "rd");
    // A "JPEG 2000" picture whose bytes are no codestream fails the decode
    // planning with the reason.
    MLpv compressed[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, picture.data(), 1024, 1024),
                         Pv(ML_IMAGE_COMPRESSION_INT32, 0x400103), PvEnd()};
    Record c = Walk(compressed);
    ClearLog();
    EXPECT_EQ(qemml_buffer_prepare(mPath, c.get(), 0), 35);
    EXPECT_TRUE(LogHasPart("QEMML-Error:Program Error qemml_prepare:"));
}

}  // namespace
