// Board header items: what the reader takes from each item, its limits, and
// what the writer puts into a board header and an application's header
// buffer.
#include "qemml/qemml_header.h"
#include "platform/sv/sv.h"
#include "qemml/tests/QemmlBufferSupport.h"

#include <cstring>
#include <vector>

namespace {

using namespace qemmltest;

using Words = std::vector<std::uint32_t>;

class QemmlHeader : public BufferPath {
protected:
    // Reads a block of the tag and the items (and a terminator) into a
    // fresh frame record.
    qemml_frameinfo Read(Words items, std::int32_t bytes = -1)
    {
        mBlock = {QEMML_HEADER_TAG};
        mBlock.insert(mBlock.end(), items.begin(), items.end());
        mBlock.push_back(0);
        qemml_frameinfo frame;
        mRecord = NewRecord();
        qemml_read_header(mPath, mRecord.get(), nullptr, &frame, mBlock.data(),
                          bytes < 0 ? static_cast<std::int32_t>(4 * mBlock.size()) : bytes);
        return frame;
    }
    // The item tags of a written block, in order.
    static Words Tags(const std::uint8_t* block, int bytes)
    {
        Words tags;
        const auto* w = reinterpret_cast<const std::uint32_t*>(block);
        for (int i = 1; i < bytes / 4 && w[i] != 0;) {
            tags.push_back(w[i]);
            i += w[i] == 0x14585256 ? 1 : 1 + static_cast<int>(((w[i] >> 24) + 3) / 4);
        }
        return tags;
    }

    Words mBlock;
    Record mRecord;
};

TEST_F(QemmlHeader, ItemsReadIntoTheFrameRecord)
{
    struct Case {
        const char* name;
        Words items;
        bool (*check)(const qemml_frameinfo&, const qemml_bufferinfo&);
    };
    const Case cases[] = {
        {"GPI keeps the low byte", {0x04495047, 0x1234},
         [](const qemml_frameinfo& f, const qemml_bufferinfo&) { return f.gpi == 0x34; }},
        {"LTC and LTU", {0x0443544c, 0x01020304, 0x0455544c, 7},
         [](const qemml_frameinfo& f, const qemml_bufferinfo&) {
             return f.ltcvalid == 1 && f.ltc == 0x01020304 && f.ltcuser == 7;
         }},
        {"VITC of both fields", {0x04435456, 1, 0x04555456, 2, 0x04445456, 3, 0x04565456, 4, 0x044d5456, 21},
         [](const qemml_frameinfo& f, const qemml_bufferinfo&) {
             return f.vitcvalid && f.vitcvalid2 && f.vitc[0] == 1 && f.vitcuser[0] == 2 && f.vitc[1] == 3 &&
                    f.vitcuser[1] == 4 && f.vitcline[1] == 21;
         }},
        {"FLD sets both fields, FLQ only the second", {0x08444c46, 10, 11, 0x08514c46, 12, 13},
         [](const qemml_frameinfo& f, const qemml_bufferinfo&) {
             return f.film.valid && f.film.valid2 && f.film.timecode1[0] == 10 && f.film.timecode1[1] == 10 &&
                    f.film.userbits1[1] == 11 && f.film.timecode2[1] == 12 && f.film.timecode2[0] == 0;
         }},
        {"VRI of 4 bytes clears the other twelve", {0x04495256, 0x41424344},
         [](const qemml_frameinfo& f, const qemml_bufferinfo&) {
             static const std::uint8_t want[16] = {0x44, 0x43, 0x42, 0x41};
             return std::memcmp(f.vtrid, want, 16) == 0;
         }},
        {"VTF of 4 bytes takes the sign", {0x04465456, 0xfffffff0},
         [](const qemml_frameinfo& f, const qemml_bufferinfo&) { return f.tcpair[0] == -16 && f.tcpair[1] == -1; }},
        {"VTO is low then high", {0x084f5456, 2, 1},
         [](const qemml_frameinfo& f, const qemml_bufferinfo&) { return f.timeoffset == 0x100000002LL; }},
        {"DUA, EYE, CPU and TCK", {0x10415544, 1, 2, 3, 4, 0x04455945, 2, 0x08555043, 5, 6, 0x044b4354, 7},
         [](const qemml_frameinfo& f, const qemml_bufferinfo& r) {
             return r.boardwords[3] == 4 && r.eye == 2 && f.boardwords[0] == 5 && f.boardwords[1] == 6 &&
                    f.boardwords[2] == 7;
         }},
        {"VRX skips only its tag word", {0x14585256, 0x0443544c, 9},
         [](const qemml_frameinfo& f, const qemml_bufferinfo&) { return f.ltc == 9; }},
        {"ancillary and NOP items are skipped", {0x040000c1, 1, 0x0c504f4e, 1, 2, 3, 0x0443544c, 5},
         [](const qemml_frameinfo& f, const qemml_bufferinfo&) { return f.ltc == 5; }},
        {"a first tag word of 0 reads nothing", {0, 0x0443544c, 5},
         [](const qemml_frameinfo& f, const qemml_bufferinfo&) { return f.ltcvalid == 0; }},
    };
    for (const Case& c : cases) {
        const qemml_frameinfo frame = Read(c.items);
        EXPECT_TRUE(c.check(frame, *mRecord)) << c.name;
    }
}

TEST_F(QemmlHeader, ReadOnceRp215AndUnknownItems)
{
    // VTF of 8 bytes becomes a NOP: a second read sees nothing.
    qemml_frameinfo frame = Read({0x08465456, 3, 4});
    EXPECT_EQ(frame.tcpair[0], 3);
    EXPECT_EQ(mBlock[1], 0x08504f4eu);
    qemml_frameinfo again;
    qemml_read_header(mPath, mRecord.get(), nullptr, &again, mBlock.data(), 16);
    EXPECT_EQ(again.tcpair[0], 0);

    // The 215 item keeps 215 of its 216 bytes.
    Words rp215(1 + 54, 0x61616161);
    rp215[0] = 0xd8353132;
    frame = Read(rp215);
    EXPECT_EQ(frame.rp215length, 215);
    EXPECT_EQ(frame.rp215[214], 'a');
    EXPECT_EQ(frame.rp215[215], 0);
    // A variable one of 5 bytes.
    frame = Read({0x05363132, 0x04030201, 0x05});
    EXPECT_EQ(frame.rp215length, 5);
    EXPECT_EQ(frame.rp215[4], 5);
    EXPECT_TRUE(LogHas("QEMML-Warning:qemml_read_header: SV_HEADER_RP215A, count 2, length 8"));

    frame = Read({0x04585858, 1, 0x0443544c, 6});
    EXPECT_TRUE(LogHas("QEMML-Warning:qemml_read_header: Unknown 04585858/XXX"));
    EXPECT_EQ(frame.ltc, 6);
}

TEST_F(QemmlHeader, TheReaderStaysInsideTheBuffer)
{
    // An application buffer of 12 bytes: the LTC payload lies past it.
    qemml_frameinfo frame = Read({0x0443544c, 5}, 8);
    EXPECT_EQ(frame.ltcvalid, 0);
    frame = Read({0x0443544c, 5}, 12);
    EXPECT_EQ(frame.ltc, 5);
    // No terminator within 1024 words: the reader stops there.
    Words full(2000, 0x04504f4e);
    frame = Read(full, 8000);
    EXPECT_EQ(frame.ltcvalid, 0);
    // A block without the tag is no header.
    Words untagged = {0x12345678, 0x0443544c, 5, 0};
    qemml_frameinfo none;
    qemml_read_header(mPath, mRecord.get(), nullptr, &none, untagged.data(), 16);
    EXPECT_EQ(none.ltcvalid, 0);
    // Without a frame record or a header nothing happens.
    EXPECT_EQ(qemml_read_header(mPath, mRecord.get(), nullptr, nullptr, untagged.data(), 16), 0);
}

TEST_F(QemmlHeader, ApplicationHeaderCarriesHshAndNoBoardItems)
{
    Record record = NewRecord(41);
    qemml_frameinfo& f = record->frames[0];
    f.ltcvalid = 1;
    f.ltc = 0x10203040;
    f.keycode[0] = 'k';
    f.filepath[0] = '/';
    f.boardwords[0] = 0x11;
    f.boardwords[2] = 0x22;
    record->eye = 1;
    std::uint8_t block[256] = {};
    const int bytes = qemml_write_header(mPath, record.get(), nullptr, &f, block, sizeof block);
    EXPECT_EQ(Tags(block, bytes), (Words{0x0443544c, 0x0455544c, 0x04455945, 0x10485348}));
    const auto* w = reinterpret_cast<const std::uint32_t*>(block);
    // HSH: the identification words, each hidden by a value of the buffer.
    EXPECT_EQ(w[bytes / 4 - 5], mPath->idwords[0] ^ 41u);
    EXPECT_EQ(w[bytes / 4 - 4], mPath->idwords[1] ^ 0x22u);
    EXPECT_EQ(w[bytes / 4 - 3], mPath->idwords[2] ^ 0x11u);
    EXPECT_EQ(w[bytes / 4 - 1], 0u);

    // Read back into another record: the timecode returns.
    qemml_frameinfo back;
    qemml_read_header(mPath, record.get(), nullptr, &back, block, bytes);
    EXPECT_EQ(back.ltc, 0x10203040);
    // A buffer too small for any item still ends with its terminator.
    std::uint8_t tiny[12] = {};
    EXPECT_EQ(qemml_write_header(mPath, record.get(), nullptr, &f, tiny, sizeof tiny), 8);
}

TEST_F(QemmlHeader, BoardHeaderOfTwoSourcesWithALutOnTheSecond)
{
    Record record = NewRecord(5);
    qemml_image* a = qemml_image_new(record.get());
    qemml_image* b = qemml_image_new(record.get());
    qemml_image* dest = qemml_image_new(record.get());
    dest->vbuffercmd = QEMML_KIND_VIDEOIO;
    dest->steptype = 3;
    dest->stepvalues[0] = 0.5;
    b->pcf.lutsize = 16384;
    b->pcf.lutboardvalue = 0x8000;
    qemml_render& entry = record->renders[0];
    entry.psource[0] = a;
    entry.psource[1] = b;
    entry.sourcecount = 2;
    entry.pimagedest = dest;
    // An earlier input header with an ancillary item.
    Words old = {QEMML_HEADER_TAG, 0x040000c1, 0xabcd, 0x0443544c, 1, 0};
    record->boardheader = old.data();
    record->boardheaderbytes = static_cast<std::int32_t>(4 * old.size());
    EXPECT_EQ(qemml_write_header(mPath, record.get(), &entry, &record->frames[0], nullptr, 0), 0);

    // A header buffer of the board's video queue.
    sv_queue* queue = nullptr;
    ASSERT_EQ(sv_queue_open(mPath->sv, &queue, SV_QUEUE_VIDEO_OUTPUT, 1), SV_OK);
    std::uint64_t address = 0, handle = 0;
    std::uint32_t board = 0;
    ASSERT_EQ(sv_queue_malloc(mPath->sv, queue, SV_QUEUE_BUFFER_HEADER, 4096, &address, &board, &handle), SV_OK);
    entry.headerboardvalue = board;
    entry.headersize = 4096;
    const int bytes = qemml_write_header(mPath, record.get(), &entry, &record->frames[0], nullptr, 0);
    const auto* area = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
    const Words tags = Tags(area, bytes);
    EXPECT_EQ(tags, (Words{0x04495047, 0x0c585250, 0x10464645, 0x04414843, 0x04414843, 0x1054554c, 0x1458544c,
                           0x040000c1}));
    // EFF: the effect word and its first value as 16.16.
    const auto* w = reinterpret_cast<const std::uint32_t*>(area);
    EXPECT_EQ(w[8], 3u);
    EXPECT_EQ(w[9], 32768u);
    // The board's own header reads back through the entry.
    record->frames[1].ltcvalid = 1;
    record->frames[1].ltc = 77;
    ASSERT_GT(qemml_write_header(mPath, record.get(), &entry, &record->frames[1], nullptr, 0), 0);
    qemml_frameinfo back;
    qemml_read_header(mPath, record.get(), &entry, &back, nullptr);
    EXPECT_EQ(back.ltc, 77);
    EXPECT_EQ(record->boardheader, area);
    EXPECT_EQ(sv_queue_free(mPath->sv, queue, handle), SV_OK);
    EXPECT_EQ(sv_queue_close(mPath->sv, queue), SV_OK);

    EXPECT_EQ(qemml_fixed1616(0.5), 32768);
    EXPECT_EQ(qemml_fixed1616(-1.0), -65536);
    EXPECT_EQ(qemml_fixed1616(1e12), INT32_MAX);
}

}  // namespace
