// The buffer record and its parameter lists: the record's image and render
// entry operations, the walk of a list into images, groups, temporary images
// and the sink, the record limits, and the replies written back into the
// list.
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_bufferpv.h"
#include "qemml/qemml_render.h"
#include "qemml/tests/QemmlBufferSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qemmltest;

// Makes a std::string of the tag, so that EXPECT_EQ compares text and not pointers.
std::string Tag(const qemml_image& image)
{
    return image.tag;
}

// The tags of the record's images in order.
std::vector<std::string> Tags(const qemml_bufferinfo& record)
{
    std::vector<std::string> tags;
    for (int i = 0; i < record.imagecount; ++i)
        tags.push_back(record.images[i].tag);
    return tags;
}

std::vector<std::string> S(std::initializer_list<const char*> list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

// Pins what a walk over the images may rely on while the record grows, and that an image can be
// dropped from the end alone.
TEST(QemmlBufferRecord, ImagesIterateOverASnapshotAndDropOnlyTheLast)
{
    Record record(qemml_bufferinfo_new());
    ASSERT_TRUE(record);
    qemml_image* a = qemml_image_new(record.get());
    qemml_image* b = qemml_image_new(record.get());
    ASSERT_TRUE(a && b);
    std::strcpy(a->tag, "a");
    qemml_image_iterator it;
    int visited = 0;
    // The last argument is 1 to start a walk and 0 to go on. Each visit appends a copy, yet the
    // walk ends after the two images that were there at the start; following the live count it
    // would visit its own copies and append further ones.
    for (qemml_image* image = qemml_image_next(record.get(), &it, 1); image;
         image = qemml_image_next(record.get(), &it, 0)) {
        ++visited;
        qemml_image* copy = qemml_image_copy(record.get(), image);  // appended during the walk
        ASSERT_NE(copy, nullptr);
    }
    EXPECT_EQ(visited, 2);
    EXPECT_EQ(record->imagecount, 4);
    EXPECT_EQ(Tag(record->images[2]), "a");
    qemml_image_droplast(record.get(), a);  // not the last: nothing
    EXPECT_EQ(record->imagecount, 4);
    qemml_image_droplast(record.get(), &record->images[3]);
    EXPECT_EQ(record->imagecount, 3);
    // The pointer taken at the beginning still names the first image: appending and dropping
    // others does not move it.
    EXPECT_EQ(qemml_image_first(record.get()), a);
}

// Follows a source image with several parameter groups through two copies and two clears, checking
// at each step which fields and which flag bits move.
TEST(QemmlBufferRecord, GroupsAreCopiedAndClearedByMask)
{
    qemml_image source;
    // The bit 0x1 belongs to none of the groups named here. It has to stay out of the target and
    // survive the clears of the source.
    source.flags = QEMML_IMAGE_GEOMETRY | QEMML_IMAGE_CROP | QEMML_IMAGE_MATRIX | QEMML_IMAGE_INPUT | 0x1;
    source.geometry.scalex = 2.0;
    source.geometry.scaley = 3.0;
    source.geometry.offsetx = 4.0;
    source.geometry.value29 = 9;
    source.crop[2] = 0.25;
    source.matrix[5] = 1.5;
    source.steptype = 10;
    source.stepvalues[1] = 0.5;

    qemml_image target;
    // LUT is in the mask but not set in the source, so the target does not get that flag. INPUT is
    // not in the mask and arrives all the same. CROP is set in the source but not asked for, so
    // crop and its flag stay behind.
    qemml_image_copygroups(&target, &source, QEMML_IMAGE_GEOMETRY | QEMML_IMAGE_MATRIX | QEMML_IMAGE_LUT, 0);
    EXPECT_EQ(target.flags, QEMML_IMAGE_GEOMETRY | QEMML_IMAGE_MATRIX | QEMML_IMAGE_INPUT);
    EXPECT_EQ(target.geometry.scalex, 2.0);
    EXPECT_EQ(target.geometry.value29, 0);  // never copied with the group
    EXPECT_EQ(target.matrix[5], 1.5);
    EXPECT_EQ(target.crop[2], 0.0);
    EXPECT_EQ(target.steptype, 0);
    // A last argument of 1 brings the step type and its values along; the first call passed 0 and
    // left steptype at 0. Groups copied earlier are kept.
    qemml_image_copygroups(&target, &source, QEMML_IMAGE_CROP, 1);
    EXPECT_EQ(target.crop[2], 0.25);
    EXPECT_EQ(target.steptype, 10);
    EXPECT_EQ(target.stepvalues[1], 0.5);

    // Cleared geometry returns to its neutral values: the scales become 1.0, not 0, and the offset
    // 0.0. As with the copy, value29 is outside the group and keeps its 9.
    qemml_image_cleargroups(&source, QEMML_IMAGE_GEOMETRY, 0);
    EXPECT_EQ(source.geometry.scalex, 1.0);
    EXPECT_EQ(source.geometry.scaley, 1.0);
    EXPECT_EQ(source.geometry.offsetx, 0.0);
    EXPECT_EQ(source.geometry.value29, 9);
    EXPECT_FALSE(source.flags & QEMML_IMAGE_GEOMETRY);
    // Clearing the input variant alone clears only its flag.
    qemml_image_cleargroups(&source, QEMML_IMAGE_INPUT, 0);
    // GEOMETRY went with the first clear and INPUT with this one; the matrix values remain because
    // MATRIX itself was not named.
    EXPECT_EQ(source.flags, QEMML_IMAGE_CROP | QEMML_IMAGE_MATRIX | 0x1u);
    EXPECT_EQ(source.matrix[5], 1.5);
}

// Builds the order b, a, inserts an entry while walking it, removes one, and fills the table to
// its limit.
TEST(QemmlBufferRecord, RenderEntriesInsertRemoveAndWalkInOrder)
{
    Record record(qemml_bufferinfo_new());
    qemml_render* a = qemml_render_insert(record.get(), nullptr, 0);  // at the end
    qemml_render* b = qemml_render_insert(record.get(), nullptr, 1);  // at the front
    ASSERT_TRUE(a && b);
    a->executor = QEMML_EXEC_DRIVER;
    b->executor = QEMML_EXEC_DECODE;
    // The entries hold pointers to these images and do not own them. x is a source of both
    // entries, which matters for the source walk below.
    qemml_image x;
    qemml_image y;
    a->psource[0] = &x;
    a->sourcecount = 1;
    b->psource[0] = &y;
    b->psource[1] = &x;
    b->sourcecount = 2;
    // The second argument is a mask of executors, where 0 accepts any entry and so finds the first
    // in order. The mask with DRIVER passes over b, a DECODE entry, and finds a.
    EXPECT_EQ(qemml_render_find(record.get(), 0), b);
    EXPECT_EQ(qemml_render_find(record.get(), QEMML_EXEC_DRIVER | QEMML_EXEC_PCF), a);

    // Inserting during a walk: beside the current entry, not visited.
    qemml_render_iterator it;
    std::vector<qemml_render*> seen;
    for (qemml_render* entry = qemml_render_next(record.get(), &it, 0, 1); entry;
         entry = qemml_render_next(record.get(), &it, 0, 0)) {
        seen.push_back(entry);
        if (entry == b) {
            // With an iterator the place is relative to the current entry, and 0 puts the new one
            // behind it. The order becomes b, c, a, but the running walk goes from b straight to
            // a.
            qemml_render* c = qemml_render_insert(record.get(), &it, 0);
            ASSERT_NE(c, nullptr);
            c->executor = QEMML_EXEC_SOFTWARE;
        }
    }
    EXPECT_EQ(seen, (std::vector<qemml_render*>{b, a}));
    ASSERT_EQ(record->renderordercount, 3);
    // renderorder holds indexes into renders, so an entry's place in the order is independent of
    // the slot that stores it.
    EXPECT_EQ(record->renders[record->renderorder[1]].executor, QEMML_EXEC_SOFTWARE);

    std::vector<qemml_image*> sources;
    // Walks the sources of the matching entries in order: y and x of b, then x of a. The SOFTWARE
    // entry is filtered out, and x is returned twice because shared sources are not merged.
    // Starting with 1 makes the used iterator new again.
    for (qemml_image* image = qemml_render_nextsource(record.get(), &it, QEMML_EXEC_DECODE | QEMML_EXEC_DRIVER, 1);
         image; image = qemml_render_nextsource(record.get(), &it, QEMML_EXEC_DECODE | QEMML_EXEC_DRIVER, 0))
        sources.push_back(image);
    EXPECT_EQ(sources, (std::vector<qemml_image*>{&y, &x, &x}));

    // The slot lives in the record, so b may still be read after its removal; executor -1 and
    // inuse 0 mark it as free.
    qemml_render_remove(record.get(), b);
    EXPECT_EQ(b->executor, -1);
    EXPECT_EQ(b->inuse, 0);
    EXPECT_EQ(record->renderordercount, 2);
    EXPECT_EQ(qemml_render_find(record.get(), QEMML_EXEC_DECODE), nullptr);

    // 32 in use: none more, the order unchanged.
    while (qemml_render_insert(record.get(), nullptr, 0)) {
    }
    EXPECT_EQ(record->renderordercount, QEMML_RENDERS);
    // Taken before the insert that is refused. That insert asks for the front, where entries moved
    // before the limit is checked would show as a changed order.
    std::vector<std::int32_t> order(record->renderorder, record->renderorder + QEMML_RENDERS);
    EXPECT_EQ(qemml_render_insert(record.get(), nullptr, 1), nullptr);
    EXPECT_EQ(std::vector<std::int32_t>(record->renderorder, record->renderorder + QEMML_RENDERS), order);
}

// BufferPath under a suite name of its own: each test starts with a fresh output path and an empty
// log.
class QemmlBufferWalk : public BufferPath {};

// One list of the walk and what its record shows.
struct WalkCase {
    const char* name;
    // A function, so that the entries are built when the case runs and not when the table is set
    // up.
    std::function<std::vector<MLpv>()> list;
    // Receives the path as well, since burn-in texts are stored there, and the list after the
    // walk, because the walk may write into its entries.
    std::function<void(qemml_path*, const qemml_bufferinfo&, std::vector<MLpv>&)> check;
    const char* log = nullptr;  // a log line part the walk writes
};

// Host memory for the pictures and render buffers. The lists pass these addresses, often with a
// length below the 4096 bytes behind them.
std::uint8_t gPicture[2][4096];
std::uint8_t gRender[3][4096];

// Runs each row's list through the walk on the same path and hands the resulting record to the
// row's check. The end entry is appended by the loop, so a row lists just its parameters. The
// expected tags show both the number of images and their order, the sink coming last where there
// is one.
TEST_F(QemmlBufferWalk, ListsBecomeImagesGroupsAndSinks)
{
    // List entries carry pointers, so the texts and byte buffers must outlive the list; static
    // storage also lets the lambdas use them without a capture.
    static const char* kText1 = "TC %t";
    static const char* kText2 = "second";
    static std::vector<std::uint8_t> rp215(215);
    for (std::size_t i = 0; i < rp215.size(); ++i)
        rp215[i] = static_cast<std::uint8_t>(i + 1);
    // 13 characters of folder and 300 of file name: 313 exceed the 255 that the path field keeps,
    // and the name alone exceeds the 127 of the tag.
    static std::string longPath = "/media/clips/" + std::string(300, 'x');
    static std::string description(400, 'd');
    auto picture = [](int n = 0) { return PvPointer(ML_IMAGE_BUFFER_POINTER, gPicture[n], 4096, 4096); };
    const WalkCase cases[] = {
        {"width before any picture has no effect",
         [&] { return std::vector<MLpv>{Pv(ML_IMAGE_WIDTH_INT32, 720), picture(), Pv(ML_IMAGE_HEIGHT_1_INT32, 540),
                                        Pv(ML_IMAGE_HEIGHT_2_INT32, 540), Pv(ML_IMAGE_WIDTH_INT32, 1920)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // The leading 720 finds no image to apply to and is lost; the later 1920 applies to
             // the picture. The two heights add up, 540 + 540 = 1080. The sink is an image of its
             // own, appended at the end of the list.
             EXPECT_EQ(Tags(r), S({"*VIDEO0*", "MONOIO"}));
             EXPECT_EQ(r.images[0].width, 1920);
             EXPECT_EQ(r.images[0].height, 1080);
             EXPECT_EQ(r.images[0].flags, QEMML_IMAGE_FINAL);
             EXPECT_EQ(r.images[1].flags, QEMML_IMAGE_SINK);
             EXPECT_EQ(r.pictures[0], &r.images[0]);
         }},
        {"a pointer with length 0 takes its maxLength",
         [&] { return std::vector<MLpv>{PvPointer(ML_IMAGE_BUFFER_POINTER, gPicture[0], 0, 1000)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>& list) {
             // A length of 0 counts as not given: the walk uses maxLength, here 1000, and also
             // writes it back into the host's list entry.
             EXPECT_EQ(r.images[0].vbuffersize, 1000);
             EXPECT_EQ(r.images[0].allocsize, 1000);
             EXPECT_EQ(r.images[0].vbufferaddr, gPicture[0]);
             EXPECT_EQ(list[0].length, 1000);
         }},
        {"an input matrix after a crop starts the first temporary image",
         [&] { return std::vector<MLpv>{picture(), PvReal(0xfd24016, 0.1), PvReal(0xfd25016, 0.2),
                                        PvReal(0xf23e016, 1.5), PvPointer(0xfd2d022, gRender[0], 4096, 4096)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // The end of the list starts one more, the final picture.
             EXPECT_EQ(Tags(r), S({"*VIDEO0*", "*TEMPRENDER0*", "*TEMPRENDER1*", "MONOIO"}));
             // The two crop values stay on the picture. The matrix value cannot join them and
             // opens a temporary image, which the table that follows shares instead of opening
             // another.
             EXPECT_EQ(r.images[0].flags, QEMML_IMAGE_CROP);
             EXPECT_EQ(r.images[0].crop[1], 0.2);
             const qemml_image& temp = r.images[1];
             EXPECT_EQ(temp.vbuffercmd, QEMML_KIND_TEMPORARY);
             EXPECT_EQ(temp.flags, QEMML_IMAGE_TEMPORARY | QEMML_IMAGE_MATRIX | QEMML_IMAGE_LUT | QEMML_IMAGE_INPUT);
             EXPECT_EQ(r.images[2].flags, QEMML_IMAGE_TEMPORARY | QEMML_IMAGE_FINAL);
             EXPECT_EQ(temp.matrix[8], 1.5);
             // The table size is four times the length of the entry: 4096 gives 16384.
             EXPECT_EQ(temp.lut.tablebytes, 4 * 4096);
             EXPECT_EQ(r.processing, 1);
             EXPECT_EQ(r.temporarycount, 2);
         }},
        {"a crop after an input matrix starts one too",
         [&] { return std::vector<MLpv>{picture(), PvReal(0xf23f016, 2.0), PvReal(0xfd24016, 0.1)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // The mirror of the case above: here the matrix value stays on the picture and the
             // crop moves on to the temporary image.
             EXPECT_EQ(Tags(r), S({"*VIDEO0*", "*TEMPRENDER0*", "*TEMPRENDER1*", "MONOIO"}));
             EXPECT_EQ(r.images[0].matrix[6], 2.0);
             EXPECT_TRUE(r.images[1].flags & QEMML_IMAGE_CROP);
         }},
        {"wipes: 0, 6 and -22 give their step types, 7 is refused",
         [&] { return std::vector<MLpv>{picture(0), picture(1), Pv(0xfd00012, 0), Pv(0xfd00012, 6),
                                        Pv(0xfd00012, -22), Pv(0xfd00012, 7)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // Each accepted wipe adds an image numbered from 1. The value 7 adds none, and its
             // entry is logged like an unknown identifier.
             EXPECT_EQ(Tags(r), S({"*VIDEO0*", "*VIDEO1*", "*WIPE1*", "*WIPE2*", "*WIPE3*", "MONOIO"}));
             EXPECT_EQ(r.images[2].steptype, 10);
             EXPECT_EQ(r.images[3].steptype, 1);
             EXPECT_EQ(r.images[4].steptype, 13);
             EXPECT_TRUE(LogHasPart("QEMML-Error:Program Error qemml_buffer:"));
             // The 7 in parentheses is the record's buffer id, the default of NewRecord, and not
             // the refused wipe value.
             EXPECT_TRUE(LogHas("QEMML-Error:qemml_pv2bufferinfo(7): cmd=/0fd00012 unknown"));
         }},
        {"two burn-in texts at opacity 0.5",
         [&] { return std::vector<MLpv>{picture(), PvReal32(0xf975015, 0.5f),
                                        PvPointer(0xf945021, const_cast<char*>(kText1), 6, 6),
                                        PvPointer(0xf945021, const_cast<char*>(kText2), 7, 7)}; },
         [](qemml_path* path, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // The opacity is written in thousandths, 0.5 as 500, and each text gets a directive
             // of its own in front. The lengths 6 and 7 count the terminating zero of the texts,
             // which must not end up between them.
             EXPECT_STREQ(path->burnintext2, "%(o;500)TC %t%(o;500)second");
             EXPECT_EQ(r.burninopacity, 0.5f);
         }},
        {"routing 12 ends with a stereo sink",
         [&] { return std::vector<MLpv>{picture(0), picture(1)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // Both pictures share a single sink, whose kind follows the routing that the loop
             // below sets for this row.
             EXPECT_EQ(Tags(r), S({"*VIDEO0*", "*VIDEO1*", "STEREOIO"}));
             EXPECT_EQ(r.images[2].vbuffercmd, QEMML_KIND_STEREOIO);
         }},
        {"render buffers take no sink; the render step names its temporary image",
         [&] { return std::vector<MLpv>{picture(), Pv(0x4f9012, 2), PvReal(0xf23e016, 1.0), Pv(0xfd07012, 0),
                                        PvPointer(0x4f8021, gRender[0], 0, 4096)}; },
         [](qemml_path* path, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // Three images: the picture, the temporary image, and the render buffer, which takes
             // the place of a sink. The frame type 2 comes from the entry right behind the
             // picture.
             EXPECT_EQ(Tags(r), S({"*VIDEO0*", "*RENDER0*", "*RENDER*"}));
             EXPECT_EQ(r.renderbuffercount, 1);
             EXPECT_EQ(r.renderbuffers[0], &r.images[2]);
             EXPECT_EQ(r.images[2].dominance, path->params.image.dominance);
             EXPECT_EQ(r.images[2].flags, QEMML_IMAGE_PULLDOWN | QEMML_IMAGE_FINAL);
             EXPECT_EQ(r.frametype, 2);  // the registered picture's
         }},
        {"gain in x waits for its offset; flips mark the picture",
         [&] { return std::vector<MLpv>{picture(), PvReal(0xfd20016, 2.0), Pv(0xfd30012, 1)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // A gain alone is held back: the scale stays 1.0 and pendingx is set, and GEOMETRY is
             // not flagged until the offset arrives.
             EXPECT_EQ(r.images[0].geometry.scalex, 1.0);
             EXPECT_EQ(r.images[0].geometry.pendingx, 1);
             EXPECT_EQ(r.images[0].flags, QEMML_IMAGE_FLIP);
             EXPECT_EQ(r.flipflags[0], 0x1000000u);
         }},
        {"gain and offset fold into scale and position",
         [&] { return std::vector<MLpv>{picture(), PvReal(0xfd20016, 2.0), PvReal(0xfd22016, 10.0),
                                        PvReal(0xfd20016, 3.0), PvReal(0xfd22016, 1.0)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // Each gain is folded in when its offset arrives. The scales multiply, 2 * 3 = 6, and
             // the second offset is scaled by the gain already in force: 10 + 2 * 1 = 12. The y
             // axis had no entries and stays neutral.
             EXPECT_EQ(r.images[0].geometry.scalex, 6.0);
             EXPECT_EQ(r.images[0].geometry.offsetx, 12.0);
             EXPECT_EQ(r.images[0].geometry.scaley, 1.0);
             EXPECT_TRUE(r.images[0].flags & QEMML_IMAGE_GEOMETRY);
         }},
        {"colour vectors add as polar pairs in either order",
         [&] { return std::vector<MLpv>{picture(), PvReal(0xf861016, 90.0), PvReal(0xf860016, 1.0),
                                        PvReal(0xf864016, 2.0), PvReal(0xf865016, 0.0), PvReal(0xf810016, 0.25),
                                        PvReal(0xf810016, 0.25), PvReal(0xf840016, 3.0), PvReal(0xf840016, 2.0)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // A vector is complete once both halves have arrived: pair 2 gets its angle first,
             // pair 0 its magnitude first. Repeated single values combine by their kind: values[0]
             // adds, 0.25 + 0.25 = 0.5, while values[10] multiplies, 3 * 2 = 6.
             const qemml_primary& p = r.images[0].primary;
             EXPECT_NEAR(p.pairs[2].magnitude, 1.0, 1e-12);
             EXPECT_NEAR(p.pairs[2].angle, 90.0, 1e-12);
             EXPECT_EQ(p.pairs[0].magnitude, 2.0);
             EXPECT_EQ(p.pending[2], 0);
             EXPECT_EQ(p.values[0], 0.5);
             EXPECT_EQ(p.values[10], 6.0);
             EXPECT_TRUE(r.images[0].flags & QEMML_IMAGE_PRIMARY);
         }},
        {"texts are cut to their fields; the tag is the file name",
         [&] { return std::vector<MLpv>{
                   picture(),
                   PvPointer(0x4fb021, longPath.data(), static_cast<MLint32>(longPath.size()),
                             static_cast<MLint32>(longPath.size())),
                   PvPointer(0x4c1021, description.data(), static_cast<MLint32>(description.size()), 0),
                   PvPointer(0x4c4021, const_cast<char*>("circle"), 7, 7), Pv(0x1010012, 0x10203040),
                   Pv(0xfa06012, -5)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // The long texts are cut at 255 characters and \"circle\" to three. The frame number
             // is kept twice, in the frame record and in the buffer record.
             const qemml_frameinfo& f = r.frames[0];
             EXPECT_EQ(std::string(f.filepath), longPath.substr(0, 255));
             EXPECT_EQ(Tag(r.images[0]), std::string(127, 'x'));
             EXPECT_EQ(std::string(f.description), description.substr(0, 255));
             EXPECT_STREQ(f.circletake, "cir");
             EXPECT_EQ(f.ltcvalid, 1);
             EXPECT_EQ(f.ltc, 0x10203040);
             EXPECT_EQ(f.framenumber, -5);
             EXPECT_EQ(r.framenumber, -5);
         }},
        {"the second picture takes a copy of the first frame record",
         [&] { return std::vector<MLpv>{picture(0), Pv(0x1010012, 11), Pv(0xfd09012, 1), Pv(0x1010012, 99),
                                        picture(1), Pv(0x1011012, 22)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // The entry 0xfd09012 closes the first picture, which is why images[0] alone is
             // final. The second frame record starts as a copy of the first and so inherits 11;
             // the 22 that follows is set on the second one.
             EXPECT_EQ(r.pictureindex, 1);
             EXPECT_EQ(r.pictures[1], &r.images[1]);
             EXPECT_EQ(r.frames[0].ltc, 11);
             EXPECT_EQ(r.frames[1].ltc, 11);  // 99 came while no frame record was current
             EXPECT_EQ(r.frames[1].ltcuser, 22);
             EXPECT_EQ(r.images[0].flags, QEMML_IMAGE_FINAL);
             EXPECT_EQ(r.images[1].flags, 0u);  // the end of the list is not a picture end
         }},
        {"an RP 215 record keeps 255 of its bytes",
         [&] { return std::vector<MLpv>{picture(), PvPointer(0x109d021, rp215.data(), 215, 215)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             EXPECT_EQ(r.frames[0].rp215length, 215);
             EXPECT_EQ(std::memcmp(r.frames[0].rp215, rp215.data(), 215), 0);
         }},
        {"unknown identifiers are logged and skipped",
         [&] { return std::vector<MLpv>{Pv(0x7f0012, 1), picture(), Pv(0xf946012, 1)}; },
         [](qemml_path*, const qemml_bufferinfo& r, std::vector<MLpv>&) {
             // One unknown entry stands before the picture and one behind it. Both are logged, and
             // the walk goes on to append picture and sink as usual.
             EXPECT_TRUE(LogHas("QEMML-Error:qemml_pv2bufferinfo(7): cmd=/007f0012 unknown"));
             EXPECT_TRUE(LogHas("QEMML-Error:qemml_pv2bufferinfo(7): cmd=/0f946012 unknown"));
             EXPECT_EQ(Tags(r), S({"*VIDEO0*", "MONOIO"}));
         }},
    };
    // The path is shared by the rows, so the log is cleared and the routing set anew before each
    // walk; the record is new for each row.
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        // The routing hangs on the row's name: a row gets 12 if its name contains \"routing 12\",
        // otherwise 0. Renaming the stereo row would therefore change what it checks.
        mPath->params.video.routing = std::string(c.name).find("routing 12") != std::string::npos ? 12 : 0;
        std::vector<MLpv> list = c.list();
        // The walk stops at this entry, so it has to be in place before the list is handed over.
        list.push_back(PvEnd());
        Record record = Walk(list.data());
        c.check(mPath, *record, list);
    }
}

TEST_F(QemmlBufferWalk, TemporaryImagesOnlyWhereTheBoardRenders)
{
    // A crop followed by an input matrix, the sequence that opens a temporary image on a rendering
    // output path.
    MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, gPicture[0], 100, 100), PvReal(0xfd24016, 0.1),
                   PvReal(0xf23e016, 1.5), PvEnd()};
    // No hardware render: one image carries both groups; the sink is
    // VIDEOIO.
    mPath->params.video.nohwrender = 1;
    Record a = Walk(list);
    EXPECT_EQ(Tags(*a), S({"*VIDEO0*", "VIDEOIO"}));
    // With no temporary image to move to, both groups gather on the picture itself.
    EXPECT_EQ(a->images[0].flags & (QEMML_IMAGE_CROP | QEMML_IMAGE_MATRIX), QEMML_IMAGE_CROP | QEMML_IMAGE_MATRIX);
    mPath->params.video.nohwrender = 0;

    // A capture path: the same, and the images take the path's format.
    qemml_path* input = Open(kInputPath, false);
    // ASSERT, because the walk below falls back to the output path when it is given null and would
    // then check the wrong path.
    ASSERT_NE(input, nullptr);
    Record b = Walk(list, input);
    EXPECT_EQ(Tags(*b), S({"*VIDEO0*", "VIDEOIO"}));
    // The list gives no size, so the values come from the path. The image height is the sum of its
    // two field heights.
    EXPECT_EQ(b->images[0].width, input->params.image.width);
    EXPECT_EQ(b->images[0].height, input->params.image.height1 + input->params.image.height2);
    EXPECT_EQ(b->images[0].fps, input->params.video.fps);
}

// The raster flags of a buffer are the path's field order when the list
// was read: the video raster's (interlaced only) and the image parameters'.
TEST_F(QemmlBufferWalk, RasterFlagsCarryTheFieldOrderOfThePath)
{
    // One list is walked under five settings of the path, so a difference in the flags can come
    // from the path alone.
    MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, gPicture[0], 100, 100), PvEnd()};
    // The columns are interlace, video dominance, image dominance and the expected flags. Rows two
    // and three differ only in interlace: F2 of the video counts with 2 and is ignored with 1. Row
    // four shows that the image dominance counts with interlace 1 as well, and row five has both.
    const struct {
        int interlace;
        int videodominance;
        int imagedominance;
        std::uint32_t flags;
    } cases[] = {{2, ML_DOMINANCE_F1, ML_DOMINANCE_F1, 0},
                 {2, ML_DOMINANCE_F2, ML_DOMINANCE_F1, QEMML_RASTER_VIDEOFIELD2},
                 {1, ML_DOMINANCE_F2, ML_DOMINANCE_F1, 0},
                 {1, ML_DOMINANCE_F1, ML_DOMINANCE_F2, QEMML_RASTER_IMAGEFIELD2},
                 {2, ML_DOMINANCE_F2, ML_DOMINANCE_F2, QEMML_RASTER_FIELD2FIRST}};
    for (const auto& c : cases) {
        // Written straight into the path's parameters. They must be set before the walk, since the
        // flags are taken while the list is read.
        mPath->params.video.interlace = c.interlace;
        mPath->params.video.dominance = c.videodominance;
        mPath->params.image.dominance = c.imagedominance;
        Record record = Walk(list);
        EXPECT_EQ(record->rasterflags, c.flags) << c.interlace << " " << c.videodominance << " " << c.imagedominance;
    }
}

TEST_F(QemmlBufferWalk, BurninTextGetsNoDirectiveOnceHalfFull)
{
    // The first text brings the second burn-in text to 8175 or 8176
    // characters (with its directive "%(o;1000)"): the directive of the
    // next text fits only below 8176.
    for (std::size_t used : {8175u, 8176u}) {
        SCOPED_TRACE(used);
        // The directive \"%(o;1000)\" is 9 characters long, so a fill of used - 9 brings the text
        // to exactly the wanted size: 8166 + 9 = 8175.
        std::string fill(used - 9, 'a');
        std::string tail = "TAIL";
        MLpv list[] = {PvPointer(0xf945021, fill.data(), static_cast<MLint32>(fill.size()), 0),
                       PvPointer(0xf945021, tail.data(), 4, 4), PvEnd()};
        Record record = Walk(list);
        const std::string text = mPath->burnintext2;
        // The lists set no opacity, hence the 1000. After 8175 characters the second directive is
        // still written, giving 8175 + 9 + 4 = 8188; after 8176 the text is appended bare, giving
        // 8180. The text itself is kept in both cases.
        const std::string expected =
            "%(o;1000)" + fill + (used < 8176 ? "%(o;1000)" : "") + "TAIL";
        EXPECT_EQ(text, expected);
    }
}

TEST_F(QemmlBufferWalk, RecordLimitsRefuseTheEntryThatWouldPassThem)
{
    // 64 pictures fill the record: the 65th image (the sink) is refused.
    std::vector<MLpv> list;
    // 64 entries may share one address, as each picture entry makes an image of its own whatever
    // memory it points to.
    for (int i = 0; i < 64; ++i)
        list.push_back(PvPointer(ML_IMAGE_BUFFER_POINTER, gPicture[0], 16, 16));
    // This entry finds the record full and is refused, so the log names the picture identifier.
    // The sink at the end of the list finds no room either, and the count stays at 64.
    list.push_back(PvPointer(ML_IMAGE_BUFFER_POINTER, gPicture[1], 16, 16));
    list.push_back(PvEnd());
    Record full = Walk(list.data());
    EXPECT_EQ(full->imagecount, 64);
    EXPECT_TRUE(LogHasPart("QEMML-Error:Program Error qemml_buffer:"));
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_pv2bufferinfo(7): cmd=/00b49021 unknown"));

    // 33 render buffers: the 33rd is refused.
    ClearLog();
    list.clear();
    for (int i = 0; i < 33; ++i)
        list.push_back(PvPointer(0x4f8021, gRender[0], 16, 16));
    list.push_back(PvEnd());
    Record render = Walk(list.data());
    // The record could hold more than 32 images, so an imagecount of 32 shows that the refused
    // render buffer leaves no image behind.
    EXPECT_EQ(render->renderbuffercount, 32);
    EXPECT_EQ(render->imagecount, 32);
    EXPECT_TRUE(LogHasPart("QEMML-Error:Program Error qemml_buffer:"));
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_pv2bufferinfo(7): cmd=/004f8021 unknown"));
}

// Scans a range of identifiers, keeps those the accept function takes, and checks that the walk
// logs none of them as unknown. An identifier added to one of the two functions must be added to
// the other as well.
TEST_F(QemmlBufferWalk, EveryAcceptedIdentifierIsTakenByTheWalk)
{
    // The reply leaves alone what the walk accepts: both must agree. Every
    // identifier the walk names is walked on a list of its own, with a
    // pointer to a small zeroed buffer for pointer kinds.
    static std::uint8_t buffer[64];
    int checked = 0;
    for (std::int64_t cls : {0x300000LL, 0x400000LL, 0xe00000LL, 0x1000000LL, 0xf100000LL, 0xf200000LL,
                             0xf300000LL, 0xf400000LL, 0xf700000LL, 0xf800000LL, 0xf900000LL, 0xfa00000LL,
                             0xfb00000LL, 0xfc00000LL, 0xfd00000LL, 0xfe00000LL, 0xff00000LL}) {
        for (std::int64_t index = 0; index < 256; ++index) {
            for (std::int64_t type : {0x012LL, 0x013LL, 0x015LL, 0x016LL, 0x021LL, 0x022LL, 0x041LL}) {
                // An identifier is put together from class, index and type without overlap:
                // 0x1000000 with index 0x10 and type 0x012 gives 0x1010012. In all, 17 * 256 * 7 =
                // 30464 candidates are tried.
                const std::int64_t param = cls | (index << 12) | type;
                // 0xfd00012 is left out because its value is checked too: as the wipe case shows,
                // a refused value is logged as unknown although the identifier is accepted.
                if (!qemml_pv2bufferinfo_accepts(param) || param == 0xfd00012)
                    continue;
                ClearLog();
                MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, gPicture[0], 16, 16), PvPointer(param, buffer, 8, 64),
                               PvEnd()};
                // The middle digit of the type tells pointers, 0x20 and 0x40, from plain values.
                // For the latter the pointer in the value is replaced by the integer 1. Real types
                // get this bit pattern too, which is a tiny number and not 1.0.
                if ((type & 0xf0) != 0x20 && (type & 0xf0) != 0x40)
                    list[1].value.int64 = 1;
                Record record = Walk(list);
                EXPECT_FALSE(LogHasPart("unknown")) << std::hex << param;
                // Called while the record still exists; its deleter, which runs at the end of this
                // round, calls qemml_bufferinfo_free and nothing else.
                qemml_free_renderinternal(mPath, record.get());
                ++checked;
            }
        }
    }
    // Keeps the scan from passing with nothing checked, as it would if the accept function refused
    // everything.
    EXPECT_GT(checked, 200);
    // Both identifiers lie within the scanned range, so the accept function must tell them apart
    // from their neighbours and not take whole classes.
    EXPECT_FALSE(qemml_pv2bufferinfo_accepts(0x3ea012));
    EXPECT_FALSE(qemml_pv2bufferinfo_accepts(0xf2ff016));
}

// The same path setup under its own suite name, for the way back from the record into the host's
// list.
class QemmlBufferReply : public BufferPath {};

// Walks a list, fills the record by hand with results, and has them written into the same list.
// The checks go by index, so an entry added in the middle shifts the numbers below.
TEST_F(QemmlBufferReply, ResultsGoBackIntoTheList)
{
    std::vector<std::uint8_t> rp215(215);
    for (std::size_t i = 0; i < rp215.size(); ++i)
        rp215[i] = static_cast<std::uint8_t>(i);
    MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, gPicture[0], 16, 16),
                   PvPointer(0x109d021, rp215.data(), 215, 215),
                   Pv64(ML_VIDEO_UST_INT64, 0),
                   Pv64(ML_VIDEO_MSC_INT64, 0),
                   Pv64(ML_AUDIO_UST_INT64, 0),
                   Pv(ML_LTC_TIMECODE_INT32, 0),
                   Pv(0xff58012, 0),
                   Pv(0xfc04012, 0),
                   Pv(0x3fe012, 77),
                   Pv(0x4e2021, 0),
                   Pv(0x7f0012, 5),
                   PvEnd()};
    Record record = Walk(list);
    // The record's UST values are a thousandth of what the host receives: 1234 is answered as
    // 1234000 and the audio's 5 as 5000. The MSC goes back unscaled.
    record->videoust = 1234;
    record->videomsc = 99;
    record->audioust = 5;
    record->videoresult = 200;
    record->frames[0].ltc = 0x01020304;
    record->frames[0].tcpair[0] = 42;
    // The entry is pointed at a smaller buffer after the walk, so the reply has 215 bytes to give
    // and room for 100. It must cut the copy, report 100 as the length and log both sizes.
    std::vector<std::uint8_t> small(100, 0xee);
    list[1].value.pByte = small.data();
    list[1].maxLength = 100;
    // Lengths are zeroed so that a length found afterwards was written by the reply. The picture
    // and the RP 215 entry keep theirs.
    for (MLpv& pv : list)
        if (pv.param && pv.param != ML_IMAGE_BUFFER_POINTER && pv.param != 0x109d021)
            pv.length = 0;
    ClearLog();
    qemml_bufferinfo2pv(mPath, record.get(), list);

    EXPECT_EQ(list[1].length, 100);
    EXPECT_EQ(std::memcmp(small.data(), rp215.data(), 100), 0);
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_bufferinfo2pv(7): rp215 recordlength:215 buffersize:100"));
    EXPECT_EQ(list[2].value.int64, 1234000);
    EXPECT_EQ(list[2].length, 1);
    EXPECT_EQ(list[3].value.int64, 99);
    EXPECT_EQ(list[4].value.int64, 5000);
    EXPECT_EQ(list[5].value.int32, 0x01020304);
    EXPECT_EQ(list[6].value.int32, 200);
    EXPECT_EQ(list[7].value.int32, 42);
    EXPECT_EQ(list[7].length, 0);  // no length
    // This entry went in with 77, so the 0 was written by the reply.
    EXPECT_EQ(list[8].value.int32, 0);
    // The reply logs identifiers in decimal with a slash behind, unlike the walk, which logs eight
    // hex digits with a slash in front; hence std::to_string.
    EXPECT_TRUE(LogHasPart("qemml_bufferinfo2pv(7): cmd=" + std::to_string(0x4e2021) + "/ unknown"));
    EXPECT_TRUE(LogHasPart("qemml_bufferinfo2pv(7): cmd=" + std::to_string(0x7f0012) + "/ unknown"));

    // An aborted buffer answers only its MSC and results.
    MLpv status[] = {Pv64(ML_VIDEO_MSC_INT64, 0), Pv(0xff59012, 0), Pv(ML_LTC_TIMECODE_INT32, 3), PvEnd()};
    record->audioresult = 8;
    qemml_bufferinfo2pv_status(mPath, record.get(), status);
    EXPECT_EQ(status[0].value.int64, 99);
    EXPECT_EQ(status[1].value.int32, 8);
    // The record still holds the time code 0x01020304, but the status reply does not hand it out,
    // and the host's 3 stays.
    EXPECT_EQ(status[2].value.int32, 3);
}

// The frame type decides how many render buffers report a size: with 0 it is three, with 2 the
// first alone, with 4 the first two. The others get length 0.
TEST_F(QemmlBufferReply, RenderBuffersReportTheirSizesByFrameType)
{
    struct Case {
        std::int32_t frametype;
        std::vector<MLint32> lengths;
    };
    for (const Case& c : {Case{0, {100, 200, 300}}, Case{2, {100, 0, 0}}, Case{4, {100, 200, 0}}}) {
        SCOPED_TRACE(c.frametype);
        MLpv list[] = {PvPointer(0x4f8021, gRender[0], 100, 4096), Pv(0x4f9012, c.frametype),
                       PvPointer(0x4f8021, gRender[1], 200, 4096), Pv(0xf33e012, 0),
                       PvPointer(0x4f8021, gRender[2], 300, 4096), Pv(0xf358012, 0),
                       PvEnd()};
        Record record = Walk(list);
        // The list has no picture, so images[1] and images[2] belong to the second and third
        // render buffer. Each coding entry reads the image of the render buffer in front of it:
        // list[3] the second, list[5] the third.
        record->images[1].codingreply = 17;
        record->images[2].codingword = 5;
        qemml_bufferinfo2pv(mPath, record.get(), list);
        EXPECT_EQ((std::vector<MLint32>{list[0].length, list[2].length, list[4].length}), c.lengths);
        EXPECT_EQ(list[3].value.int32, 17);
        EXPECT_EQ(list[5].value.int32, 5);
    }
}

}  // namespace

namespace {

using namespace qemmltest;

TEST_F(QemmlBufferReply, LengthsAfterCodingAndVirtualPathReplies)
{
    // Output path: each render buffer entry takes its render buffer's size.
    MLpv list[] = {PvPointer(0x4f8021, gRender[0], 4096, 4096), PvPointer(0x4f8021, gRender[1], 4096, 4096),
                   PvEnd()};
    Record record = Walk(list);
    // The sizes now differ from the 4096 in the list, so the lengths can only come from the
    // record. Entries and render buffers are matched by their order.
    record->renderbuffers[0]->vbuffersize = 1234;
    record->renderbuffers[1]->vbuffersize = 77;
    qemml_bufferinfo2pv_lengths(mPath, record.get(), list);
    EXPECT_EQ(list[0].length, 1234);
    EXPECT_EQ(list[1].length, 77);

    // A virtual path's reply: the source record's values, the audio copied
    // up to the host's buffer, the output channel and the frame counter.
    std::vector<std::int16_t> audio = {1, 2, 3, 4, 5, 6};
    // Stands for the buffer whose values the virtual path passes on. The audio is 12 bytes, more
    // than the reply list below has room for.
    MLpv source[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, gPicture[0], 16, 16), Pv64(0x4f7013, 4242),
                     PvPointer(ML_AUDIO_BUFFER_POINTER, audio.data(), 12, 12), Pv(0xfa06012, 31), PvEnd()};
    Record from = Walk(source);
    std::vector<std::int16_t> out(4, 0);
    // The audio entry has length 0 and maxLength 8: the room is taken from maxLength, so four of
    // the six samples arrive.
    MLpv reply[] = {PvPointer(ML_AUDIO_BUFFER_POINTER, out.data(), 0, 8), Pv64(0x4f7013, 0), Pv(0x4e4012, 0),
                    Pv(0xfa06012, 0), Pv64(0xfa0c013, 0), Pv64(0xfa0c013, 0), PvPointer(0x4dd021, nullptr, 0, 0),
                    PvEnd()};
    qemml_image image;
    image.outputselector = 0x13;
    // The record with id 8 stays empty, so the values checked below must come from the source
    // record, the image or the path.
    Record mine = NewRecord(8);
    qemml_bufferinfo2pv_virtual(mPath, mine.get(), mPath, from.get(), reply, &image);  // not a virtual path
    EXPECT_EQ(reply[1].value.int64, 0);
    mPath->isvirtual = 1;
    // Each of the two 0xfa0c013 entries takes the counter and moves it on, so one list gets 10 and
    // then 11.
    mPath->framecounter = 10;
    qemml_bufferinfo2pv_virtual(mPath, mine.get(), mPath, from.get(), reply, &image);
    // Set back at once, so that the path is an ordinary one again when TearDown closes it.
    mPath->isvirtual = 0;
    EXPECT_EQ(reply[0].length, 8);
    EXPECT_EQ(out, (std::vector<std::int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(reply[1].value.int64, 4242);
    EXPECT_EQ(reply[2].value.int32, 2);
    EXPECT_EQ(reply[3].value.int32, 31);
    EXPECT_EQ(reply[4].value.int64, 10);
    EXPECT_EQ(reply[5].value.int64, 11);
    EXPECT_EQ(reply[6].value.pByte, nullptr);  // no processed frame to hand over
    EXPECT_EQ(reply[6].length, 0);
}

}  // namespace

namespace {

using namespace qemmltest;

TEST_F(QemmlBufferReply, HeaderDataIsCopiedWithinTheHostBuffers)
{
    // The header data of the registered picture is read back into each
    // header entry: never more than its buffer (maxLength) holds, also when
    // its length claims more.
    std::vector<std::uint8_t> header(16, 0xab);
    std::vector<std::uint8_t> small(8, 0);
    // The first header entry claims 64 bytes in a buffer of 16, the second gives no length and has
    // room for 8. Both limits come from maxLength.
    MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, gPicture[0], 16, 16), PvPointer(0x4fa021, header.data(), 64, 16),
                   PvPointer(0x4f8021, gRender[0], 16, 16), PvPointer(0x4fa021, small.data(), 0, 8), PvEnd()};
    Record record = Walk(list);
    // The record keeps the host's pointer and not a copy, so the header buffer has to live until
    // the reply is written.
    EXPECT_EQ(record->headerdata, header.data());
    EXPECT_EQ(record->headerlength, 16);
    qemml_bufferinfo2pv(mPath, record.get(), list);
    // The first entry gets its own 16 bytes back, source and target being the same buffer. The
    // second takes the smaller of 16 and 8 and is filled to its last byte.
    EXPECT_EQ(list[1].length, 16);
    EXPECT_EQ(list[3].length, 8);
    EXPECT_EQ(small, std::vector<std::uint8_t>(8, 0xab));
}

}  // namespace
