// The essence data handlers over elements of a file in memory, and the
// reader's set-up of its body reader, GC reader and handlers.
#include "ReaderFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace mxflib;
using namespace QemMxf;

namespace {

// The last four bytes, 15 01 05 01, read as one big-endian number give 0x15010501. That is the
// track number under which the tests register a picture handler on the GC reader.
const UInt8 kPictureKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                               0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01};
// No test registers a handler for a system key's own number, so both system items go to the GC
// reader's default handler, which has to tell them apart by key. The two keys differ in bytes 5,
// 14 and 15.
const UInt8 kSystemPackKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                  0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
const UInt8 kOtherSystemKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x43, 0x01, 0x01,
                                   0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x01};

// Lays out key, length and value with no gap. The length is forced to 4 bytes, so a value starts
// 20 bytes after its key; the tests count on that when they seek to a value directly.
void AppendKlv(DataChunk& out, const UInt8* key, const std::vector<UInt8>& value)
{
    out.Append(16, key);
    DataChunkPtr ber = MakeBER(value.size(), 4);
    out.Append(*ber);
    out.Append(value.size(), value.data());
}

// The bytes step by 13 modulo 256, so the sequence repeats after 256 bytes and two different seeds
// below 256 differ at each index. A read from a wrong offset or a wrong element therefore shows up
// in a comparison: Pattern(60, 2)[31] is 31 * 13 + 2 = 405, stored as 149.
std::vector<UInt8> Pattern(std::size_t size, UInt8 seed)
{
    std::vector<UInt8> v(size);
    for (std::size_t i = 0; i < size; ++i)
        v[i] = static_cast<UInt8>(i * 13 + seed);
    return v;
}

QEMMXFFilePtr MemoryFile(const DataChunk& bytes)
{
    QEMMXFFilePtr f(new QEMMXFFile());
    DataChunkPtr chunk(new DataChunk(bytes));
    // EXPECT_TRUE and not ASSERT_TRUE, because a fatal gtest assertion returns without a value and
    // cannot be used in a function that returns one.
    EXPECT_TRUE(f->OpenMemory(chunk));
    return f;
}

} // namespace

// Frame 0 has a 512-byte header in front of it that the edit unit size does not count, so frame n
// lies at start + 512 + n * eu. The test reads frame 0 together with its header, then frame 1,
// then writes frame 2 and reads it back, all on one handler that remembers the header size.
TEST(MxfDataHandlers, ClipWrappedFramesLieBehindTheLeadingHeaderOfFrameZero)
{
    const std::size_t start = 1000, eu = 100;
    DataChunk bytes;
    // 1000 bytes in front, the header and five frames of 100 bytes: 2012 bytes in all.
    bytes.Resize(start + 512 + 5 * eu);
    const std::vector<UInt8> p = Pattern(bytes.Size, 3);
    std::memcpy(bytes.Data, p.data(), p.size());
    QEMMXFFilePtr file = MemoryFile(bytes);
    GCReaderPtr gc(new GCReader(file));
    KLVObjectPtr klv(new KLVObject(UL(kPictureKey)));
    // The key is placed 20 bytes before the value, as a 16-byte key and a 4-byte length would have
    // it. The value runs from 1000 to the end of the file, 1012 bytes.
    klv->SetSource(file, start - 20, start, static_cast<Length>(bytes.Size - start));

    std::vector<UInt8> buffer(2000);
    auto h = std::make_shared<VideoDataHandler>();
    h->mpFile = file;
    h->mWrappingType = WrappingTypeClip;
    h->mOpAtomEssenceStartPos = start;
    h->mEditUnitByteCount = eu;
    // The header size is found while frame 0 is read, so this read must come before any access to
    // a later frame: their positions are worked out from mFirstFrameHeaderSize.
    h->mDetectFrameHeader = true;
    h->mpBuffer = buffer.data();
    h->mBufferSize = static_cast<UInt32>(buffer.size());
    ASSERT_TRUE(h->HandleData(gc, klv));
    EXPECT_EQ(h->mFirstFrameHeaderSize, 512);
    // Header and frame are delivered in one piece, 512 + 100 bytes, starting at the essence start
    // itself.
    EXPECT_EQ(h->mReadSize, 612u);
    EXPECT_EQ(std::memcmp(buffer.data(), p.data() + start, 612), 0);
    h->mWantedFrame = 1;
    ASSERT_EQ(h->HandleClipWrappedFile(), 100);
    // 1000 + 100 + 512 = 1612. From frame 1 on the header shifts the position but is not
    // delivered, so the result is the bare 100 bytes.
    EXPECT_EQ(h->mElementPos, static_cast<Int64>(start + eu + 512));
    EXPECT_EQ(std::memcmp(buffer.data(), p.data() + start + eu + 512, eu), 0);
    // A start position near 2^63 (a partition that lies): the frame's
    // position cannot be told and nothing is read.
    {
        QemLog::Capture log;
        // Frame 1 is still wanted and lies 612 bytes behind the start, but just 300 are left below
        // the largest Int64. The sum has to be checked before it is formed, as signed overflow is
        // undefined in C++.
        h->mOpAtomEssenceStartPos = INT64_MAX - 300;
        EXPECT_EQ(h->HandleClipWrappedFile(), 0);
        EXPECT_TRUE(log.HasPart("the frame's position passes 2^63"));
        h->mOpAtomEssenceStartPos = start;
    }

    // Writing a frame with a buffer 512 bytes larger than its slot leaves
    // the header out.
    std::vector<UInt8> frame(eu + 512, 0xAB);
    // The two halves get different values so that the read further down can tell which of them
    // reached the file.
    std::fill(frame.begin() + 512, frame.end(), 0xCD);
    // The same handler now writes: mpBuffer becomes the source and mBufferSize the number of bytes
    // offered, 612 for a slot of 100.
    h->mIsReading = false;
    h->mpBuffer = frame.data();
    h->mBufferSize = static_cast<UInt32>(frame.size());
    h->mWantedFrame = 2;
    QemLog::Capture log;
    // The result counts the bytes that went into the slot, 100, and not the 612 offered. Frame 2
    // occupies 1712 to 1811.
    ASSERT_EQ(h->HandleClipWrappedFile(), static_cast<int>(eu));
    EXPECT_TRUE(log.Has("rogue frame header stripped"));
    h->mIsReading = true;
    h->mpBuffer = buffer.data();
    h->mBufferSize = static_cast<UInt32>(buffer.size());
    // mWantedFrame is still 2, so this reads back the slot just written. 0xAB at either end would
    // mean that header bytes had been stored as picture.
    ASSERT_EQ(h->HandleClipWrappedFile(), static_cast<int>(eu));
    EXPECT_EQ(buffer[0], 0xCD);
    EXPECT_EQ(buffer[eu - 1], 0xCD);

    // An access unit delimiter followed by an SEI unit: no header.
    UInt8 aud[16] = {0, 0, 0, 1, 9, 0x10, 0, 0, 0, 1, 6, 5};
    EXPECT_EQ(FirstFrameHeaderSize(aud, sizeof aud), 0);
    // The pattern does not begin with such a unit, so its first 512 bytes are taken for a header.
    EXPECT_EQ(FirstFrameHeaderSize(p.data(), p.size()), 512);
}

// Four elements in one file, read with a picture handler registered by number and a system handler
// as the default. With 20 bytes of key and length each, they start at 0, 50, 130 and 300, and the
// file ends at 410.
TEST(MxfDataHandlers, FrameWrappedElementsGoIntoTheBufferAndNeverPastIt)
{
    DataChunk bytes;
    AppendKlv(bytes, kOtherSystemKey, Pattern(30, 1));
    AppendKlv(bytes, kSystemPackKey, Pattern(60, 2));
    AppendKlv(bytes, kPictureKey, Pattern(150, 3));
    AppendKlv(bytes, kPictureKey, Pattern(90, 4));
    QEMMXFFilePtr file = MemoryFile(bytes);
    GCReaderPtr gc(new GCReader(file));
    auto video = std::make_shared<VideoDataHandler>();
    video->mWrappingType = WrappingTypeFrame;
    auto system = std::make_shared<SystemItemDataHandler>();
    // The registration number equals the last four bytes of kPictureKey. Elements whose number has
    // no handler of its own fall to the default handler set next.
    gc->SetDataHandler(0x15010501, video);
    gc->SetDefaultHandler(system);

    std::vector<UInt8> videoBuffer(200, 0xEE);
    std::vector<UInt8> systemBuffer(64, 0xEE);
    video->mpBuffer = videoBuffer.data();
    // The handler is told of half the vector. A write past mBufferSize then lands in memory the
    // test owns and can inspect, and not outside the allocation.
    video->mBufferSize = 100; // the last 100 bytes guard the buffer
    system->mpBuffer = systemBuffer.data();
    system->mBufferSize = 64;

    // The first system item has another key and is passed over; the pack
    // is read without a stop; the picture element is too large.
    QemLog::Capture log;
    // One call passes both system items and comes back after the first picture element. An element
    // that does not fit is still consumed and the call still succeeds; the refusal shows in
    // mReadSize and in the log.
    ASSERT_TRUE(gc->ReadFromFile(0, 0));
    EXPECT_EQ(system->mReadSize, 60u);
    EXPECT_EQ(std::memcmp(systemBuffer.data(), Pattern(60, 2).data(), 60), 0);
    EXPECT_EQ(video->mReadSize, 0u);
    EXPECT_TRUE(log.Has("ERROR - mReadSize > mBufferSize !"));
    // The whole vector is compared, so a partly copied element would fail here too: a picture that
    // is too large is dropped, not cut.
    for (std::size_t i = 0; i < videoBuffer.size(); ++i)
        ASSERT_EQ(videoBuffer[i], 0xEE) << i;

    // The next element fits.
    ASSERT_TRUE(gc->ReadFromFile());
    EXPECT_EQ(video->mReadSize, 90u);
    EXPECT_EQ(std::memcmp(videoBuffer.data(), Pattern(90, 4).data(), 90), 0);
    // Byte 90 is the first one behind the value and still holds the fill, so no more than the
    // element's own length was copied.
    EXPECT_EQ(videoBuffer[90], 0xEE);

    // The end of the file ends the reading.
    EXPECT_FALSE(gc->ReadFromFile());
    EXPECT_TRUE(gc->AtEnd());

    // A pack larger than the buffer fills the buffer and no more.
    std::vector<UInt8> small(48, 0xEE);
    system->mpBuffer = small.data();
    system->mBufferSize = 32;
    // Starts again from the first element. Unlike a picture element, a pack that is too large is
    // cut to the buffer: 32 of its 60 bytes arrive.
    ASSERT_TRUE(gc->ReadFromFile(0, 0));
    EXPECT_EQ(system->mReadSize, 32u);
    // Index 31 is the last byte allowed and holds 149 from the pattern, which cannot be confused
    // with the fill 0xEE. Index 32 must still be the fill.
    EXPECT_EQ(small[31], Pattern(60, 2)[31]);
    EXPECT_EQ(small[32], 0xEE);
}

// A sound write may be longer than its nominal slot. The surplus is kept in mWriteShift and added
// to the position of later writes, so that they follow the longer block and do not overwrite its
// end.
TEST(MxfDataHandlers, SoundWritesShiftLaterWritesAndFrameWrappedWritesAreRefused)
{
    DataChunk bytes;
    bytes.Resize(4000);
    QEMMXFFilePtr file = MemoryFile(bytes);
    auto h = std::make_shared<AudioDataHandler>();
    h->mpFile = file;
    h->mWrappingType = WrappingTypeClip;
    h->mOpAtomEssenceStartPos = 100;
    h->mBitsPerSample = 24;
    h->mChannelCount = 2;
    // 10 samples of 2 channels at 3 bytes each.
    h->mSampleCount = 10; // 60 bytes a write
    h->mIsReading = false;
    std::vector<UInt8> longer(66, 0x11);
    h->mpBuffer = longer.data();
    h->mBufferSize = 66;
    ASSERT_EQ(h->HandleClipWrappedFile(), 66);
    // 66 bytes offered less the 60 nominal ones leave a shift of 6.
    EXPECT_EQ(h->mWriteShift, 6);
    std::vector<UInt8> next(60, 0x22);
    h->mpBuffer = next.data();
    h->mBufferSize = 60;
    h->mWantedSample = 10;
    ASSERT_EQ(h->HandleClipWrappedFile(), 60);
    // Sample 10 nominally lies 10 * 6 bytes behind the start at 100. With the shift it goes to
    // 166, directly behind the first block, which fills 100 to 165.
    EXPECT_EQ(h->mElementPos, 100 + 60 + 6);

    std::vector<UInt8> back(200);
    h->mIsReading = true;
    h->mpBuffer = back.data();
    h->mBufferSize = 200;
    h->mWantedSample = 0;
    // 21 samples are 126 bytes, exactly the 66 and 60 bytes written.
    h->mSampleCount = 21;
    ASSERT_EQ(h->HandleClipWrappedFile(), 126);
    // The change from 0x11 to 0x22 falls between index 65 and 66, so the two blocks touch without
    // gap or overlap. It also shows that reading starts at 100 and leaves the shift out; from 106
    // on, index 65 would already hold 0x22.
    EXPECT_EQ(back[65], 0x11);
    EXPECT_EQ(back[66], 0x22);
    EXPECT_EQ(back[125], 0x22);

    // A frame-wrapped element is not written in place.
    DataChunk klvs;
    AppendKlv(klvs, kPictureKey, Pattern(60, 5));
    QEMMXFFilePtr framed = MemoryFile(klvs);
    GCReaderPtr gc(new GCReader(framed));
    auto writer = std::make_shared<AudioDataHandler>();
    writer->mWrappingType = WrappingTypeFrame;
    writer->mIsReading = false;
    writer->mpBuffer = next.data();
    writer->mBufferSize = 60;
    gc->SetDefaultHandler(writer);
    // The refused write is no read error: the call succeeds and the handler reports 0 bytes.
    ASSERT_TRUE(gc->ReadFromFile(0, 0));
    EXPECT_EQ(writer->mReadSize, 0u);
    // The value begins at 20, behind key and length. It must still start with the pattern's 5; the
    // writer's buffer holds 0x22.
    ASSERT_TRUE(framed->Seek(20));
    UInt8 first = 0;
    framed->Read(&first, 1);
    EXPECT_EQ(first, Pattern(60, 5)[0]);
}

namespace {

// A reader over metadata made here: a file package with the tracks and an
// essence container of body SID 1.
struct SetupCase {
    const char* what;
    // Also decides the wrapping: OpAtom gives clip wrapping, any other value frame wrapping.
    int op;
    int fileType;
    UInt32 picture;             // 0: none
    // A 0 in this list still adds a track, one without a number; for the picture above, 0 adds no
    // track at all.
    std::vector<UInt32> data;   // data track numbers
    // The position in this list is the index of the track's description and of its handler in
    // mpAudioDataHandlerArray.
    std::vector<UInt32> sounds; // sound track numbers
    bool systemItems;
};

// Fills in by hand what the handler set-up needs, without opening a file: metadata, pattern, file
// type, wrapping, sound descriptions and the file package. The dictionary must be loaded first,
// since mxflib builds metadata objects from its definitions.
std::unique_ptr<MxfReader> SetupReader(const SetupCase& c)
{
    std::unique_ptr<MxfReader> r(new MxfReader("x.mxf"));
    r->mpMetadata.reset(new Metadata());
    r->mOperationalPattern = c.op;
    r->mFileType = c.fileType;
    r->mWrappingType = c.op == OpAtom ? WrappingTypeClip : WrappingTypeFrame;
    r->mSystemItemsEnabled = c.systemItems;
    r->mpMxfFile.reset(new QEMMXFFile());
    PackagePtr file = r->mpMetadata->AddSourcePackage(1, "file", UMIDPtr());
    if (c.picture)
        file->AddPictureTrack(c.picture, Rational(25, 1));
    for (UInt32 n : c.data)
        file->AddDataTrack(n, Rational(25, 1));
    // Track and description get the same number, so that the description at index i belongs to the
    // i-th sound track.
    for (std::size_t i = 0; i < c.sounds.size(); ++i) {
        file->AddSoundTrack(c.sounds[i], Rational(25, 1));
        r->mAudioTrackDescriptions[i].mTrackNumber = c.sounds[i];
        r->mAudioTrackDescriptions[i].mBits = 24;
        r->mAudioTrackDescriptions[i].mChannels = 1;
    }
    r->mAudioTrackCount = static_cast<int>(c.sounds.size());
    r->mpFilePackage = file;
    return r;
}

} // namespace

TEST(MxfReaderHandlers, HandlersAreRegisteredByTrackNumber)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    {
        // An OP-Atom picture numbered 1: the picture handler is the default.
        std::unique_ptr<MxfReader> r = SetupReader({"atom", OpAtom, 1, 1, {}, {}, true});
        ASSERT_TRUE(r->InitVideoDataHandlers());
        EXPECT_EQ(r->mBodySID, 1u);
        // A track number of 1 does not match the last four bytes of a picture element's key. As
        // the default handler, the picture handler receives the elements without any match.
        EXPECT_EQ(r->mpThisGCReader->GetDefaultHandler(), r->mpVideoDataHandler);
        // System items are enabled here, yet no handler is made for file type 1, nor for type 20
        // in the next case. With file type 3 further down the switch takes effect.
        EXPECT_FALSE(r->mpSystemItemDataHandler);
        EXPECT_EQ(std::dynamic_pointer_cast<VideoDataHandler>(r->mpVideoDataHandler)->mWrappingType,
                  WrappingTypeClip);
    }
    {
        // A data track without TrackNumber: the ANC element keys.
        std::unique_ptr<MxfReader> r = SetupReader({"anc", Op1a, 20, 0x15010501, {0}, {}, true});
        ASSERT_TRUE(r->InitVideoDataHandlers());
        ASSERT_TRUE(r->mpAncDataHandler);
        // With no number to go by, 0x17010201 is assumed and recorded. The handler is also
        // registered under 0x17010200, so elements with either ending reach it.
        EXPECT_EQ(r->mTrackNumberAnc, 0x17010201u);
        EXPECT_EQ(r->mpThisGCReader->GetDataHandler(0x17010201), r->mpAncDataHandler);
        EXPECT_EQ(r->mpThisGCReader->GetDataHandler(0x17010200), r->mpAncDataHandler);
        EXPECT_EQ(r->mpThisGCReader->GetDataHandler(0x15010501), r->mpVideoDataHandler);
        EXPECT_FALSE(r->mpSystemItemDataHandler);
    }
    {
        // The data track carries the picture's own number. An ANC handler registered under it
        // would compete for the picture elements, so none is made and mTrackNumberAnc stays 0.
        std::unique_ptr<MxfReader> r = SetupReader({"same", Op1a, 20, 0x15010501, {0x15010501}, {}, true});
        ASSERT_TRUE(r->InitVideoDataHandlers());
        EXPECT_FALSE(r->mpAncDataHandler);
        EXPECT_EQ(r->mTrackNumberAnc, 0u);
    }
    for (bool enabled : {true, false}) {
        std::unique_ptr<MxfReader> r = SetupReader({"xdcam", Op1a, 3, 0x15010501, {}, {}, enabled});
        ASSERT_TRUE(r->InitVideoDataHandlers());
        EXPECT_EQ(static_cast<bool>(r->mpSystemItemDataHandler), enabled);
        if (enabled) {
            EXPECT_EQ(r->mpThisGCReader->GetDefaultHandler(), r->mpSystemItemDataHandler);
        }
    }
    {
        std::unique_ptr<MxfReader> r = SetupReader({"sound", OpAtom, 1, 0, {}, {1, 2}, true});
        ASSERT_TRUE(r->InitAudioDataHandlers());
        // Both sound tracks set themselves as the default, and the later one stays.
        EXPECT_EQ(r->mpThisGCReader->GetDefaultHandler(), r->mpAudioDataHandlerArray[1]);
        EXPECT_EQ(std::dynamic_pointer_cast<AudioDataHandler>(r->mpAudioDataHandlerArray[0])->mWrappingType,
                  WrappingTypeClip);
    }
    {
        // A track number 0 ends the set-up there.
        std::unique_ptr<MxfReader> r = SetupReader({"stop", Op1a, 20, 0, {}, {0x16010101, 0, 0x16010103}, true});
        ASSERT_TRUE(r->InitAudioDataHandlers());
        EXPECT_TRUE(r->mpAudioDataHandlerArray[0]);
        EXPECT_FALSE(r->mpAudioDataHandlerArray[1]);
        EXPECT_FALSE(r->mpAudioDataHandlerArray[2]);
        EXPECT_EQ(r->mpThisGCReader->GetDataHandler(0x16010101), r->mpAudioDataHandlerArray[0]);
    }
}

// Picture and sound handlers are registered on one GC reader, in either
// order, so that one read of the body serves both.
TEST(MxfReaderHandlers, SoundHandlersJoinTheGCReaderOfThePicture)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    std::unique_ptr<MxfReader> r = SetupReader({"both", Op1a, 20, 0x15010501, {}, {0x16010101, 0x16010102}, true});
    ASSERT_TRUE(r->InitVideoDataHandlers());
    // Kept to notice whether the sound set-up replaces the GC reader; a new one would have lost
    // the picture handler.
    const GCReaderPtr first = r->mpThisGCReader;
    ASSERT_TRUE(r->InitAudioDataHandlers());
    EXPECT_EQ(r->mpThisGCReader, first);
    EXPECT_EQ(r->mpThisGCReader->GetDataHandler(0x15010501), r->mpVideoDataHandler);
    EXPECT_EQ(r->mpThisGCReader->GetDataHandler(0x16010102), r->mpAudioDataHandlerArray[1]);
    // The body reader must hold the same GC reader for body SID 1, or reading through the body
    // would miss these handlers.
    EXPECT_EQ(r->mpBodyParser->GetGCReader(1), first);

    std::unique_ptr<MxfReader> s = SetupReader({"sound first", Op1a, 20, 0x15010501, {}, {0x16010101}, true});
    ASSERT_TRUE(s->InitAudioDataHandlers());
    ASSERT_TRUE(s->InitVideoDataHandlers());
    EXPECT_EQ(s->mpThisGCReader->GetDataHandler(0x16010101), s->mpAudioDataHandlerArray[0]);
    EXPECT_EQ(s->mpThisGCReader->GetDataHandler(0x15010501), s->mpVideoDataHandler);
}

// While a clip of the OpenCube writer grows, its essence elements are read
// with the writer's fixed key-and-length size; once the RIP is complete,
// the length field's encoding counts again.
TEST(MxfReaderHandlers, GrowingOpenCubeClipsUseTheFixedKeyAndLengthSize)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    const UInt8 key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                           0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x0D, 0x00};
    const UInt8 header[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                              0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00};
    const UInt8 body[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                            0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x01, 0x00};
    // A header, a body partition of body SID 1 and one element whose
    // length is in short form with the writer's 8 reserved bytes behind it.
    MXFFilePtr writer(new MXFFile());
    // Writer and reader are opened on the same chunk, so the reader sees what was written without
    // a file on disk.
    DataChunkPtr memory(new DataChunk());
    ASSERT_TRUE(writer->OpenMemory(memory));
    PartitionPtr h(new Partition(UL(header)));
    h->SetUInt(BodySID_UL, 0);
    ASSERT_TRUE(writer->WritePartition(h, false));
    PartitionPtr b(new Partition(UL(body)));
    b->SetUInt(BodySID_UL, 1);
    ASSERT_TRUE(writer->WritePartition(b, false));
    // The element starts directly behind the body partition; both reads below are sent to this
    // position.
    const Position element = writer->Tell();
    std::vector<UInt8> klv(key, key + 16);
    // A BER length below 128 fits in one byte, so the field ends here. Read by its encoding, the
    // value starts at 17; with the 8 reserved bytes counted in, at 25.
    klv.push_back(20);
    klv.insert(klv.end(), 8, 0);
    const std::vector<UInt8> value = Pattern(20, 9);
    klv.insert(klv.end(), value.begin(), value.end());
    ASSERT_EQ(writer->Write(klv.data(), klv.size()), klv.size());

    MxfReader r("x.mxf");
    // File type and company name are set by hand, as no Open has run here to find them.
    r.mFileType = 1;
    r.mCompanyName = "OpenCube MXFTk";
    r.mpMxfFile.reset(new QEMMXFFile());
    ASSERT_TRUE(r.mpMxfFile->OpenMemory(memory));
    r.mpBodyParser.reset(new BodyReader(r.mpMxfFile));
    // The GC reader for a body SID has to be made before it can be fetched.
    ASSERT_TRUE(r.mpBodyParser->MakeGCReader(1));
    r.mpThisGCReader = r.mpBodyParser->GetGCReader(1);
    auto video = std::make_shared<VideoDataHandler>();
    video->mWrappingType = WrappingTypeFrame;
    std::vector<UInt8> buffer(64);
    video->mpBuffer = buffer.data();
    video->mBufferSize = 64;
    r.mpThisGCReader->SetDefaultHandler(video);

    // This call decides whether the fixed size applies and stores the decision on the file, so it
    // has to come before the read.
    ASSERT_TRUE(r.UpdateIndexTable(-1, true, 0));
    EXPECT_FALSE(r.mpMxfFile->RIPComplete);
    EXPECT_TRUE(r.mpMxfFile->mOpenCubeKLFix);
    ASSERT_TRUE(r.mpThisGCReader->ReadFromFile(element, 0));
    ASSERT_EQ(video->mReadSize, 20u);
    EXPECT_EQ(std::vector<UInt8>(buffer.begin(), buffer.begin() + 20), value);

    // The finished file has its RIP: the length field counts again.
    r.mpMxfFile->RIPComplete = true;
    // Setting RIPComplete alone changes nothing for the elements; the flag on the file is worked
    // out again in this call.
    ASSERT_TRUE(r.UpdateIndexTable(-1, true, 0));
    EXPECT_FALSE(r.mpMxfFile->mOpenCubeKLFix);
    ASSERT_TRUE(r.mpThisGCReader->ReadFromFile(element, 0));
    // The value is now taken from offset 17, where the 8 reserved zeros lie. With the fixed size
    // the first byte would be the pattern's 9.
    EXPECT_EQ(buffer[0], 0);
}
