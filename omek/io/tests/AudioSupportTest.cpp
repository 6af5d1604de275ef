// Audio support of the clip base class: the sample ring with its stream
// positions, the audio cache stash and the blob pools, the level overview,
// the XML text writer and the iXML value readers, the broadcast-wave time
// reference, lent play hints and the resampling read at the clip speed.

#include "omek/io/OmekXmlWriter.h"
#include "omek/pixel/OmekResample.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/BlobPool.h"
#include "testing/mediaio/TestClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using omektest::kSource;
using Ring = OmekIo::AudioSampleBuffer::ByteSampleBuffer;

// The byte at stream position p is 1 + p % 250, so it is never 0 and cannot be mistaken for zero
// fill. As 250 divides neither 16384 nor 32768, a read that is off by one whole ring length also
// gives wrong values: position 0 holds 1, position 32768 holds 19.
std::vector<char> Bytes(std::int64_t from, int n)
{
    std::vector<char> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>(1 + (from + i) % 250);
    return b;
}

// Saves n stream bytes in chunks, releasing what a consumer has read.
void Feed(Ring& ring, std::int64_t n, int chunk, bool release)
{
    // n is the stream position to stop at, not a count. The loop starts at mWritten, so a second
    // call on the same ring carries on: Feed to 16000 and then to 26000 adds 10000 bytes.
    for (std::int64_t at = ring.mWritten; at < n; at += chunk) {
        const int size = static_cast<int>(std::min<std::int64_t>(chunk, n - at));
        const std::vector<char> b = Bytes(at, size);
        // A failed ASSERT leaves Feed alone; the calling test runs on and fails again at its own
        // checks.
        ASSERT_TRUE(ring.SaveBytes(b.data(), size, size));
        if (release)
            ring.Release(ring.mWritten);
    }
}

TEST(SampleRing, PositionsWrapAndOldBytesAreGone)
{
    OmekIo::AudioSampleBuffer buffer;
    ASSERT_TRUE(buffer.Config(1000, 8));
    EXPECT_EQ(buffer.mSampleBuffer.mBuffer.allocated, 32768);  // 32000 rounded up to the page
    // Twice the samples would need 64000 bytes, yet the call succeeds and leaves the first
    // allocation in place.
    ASSERT_TRUE(buffer.Config(2000, 8));
    EXPECT_EQ(buffer.mSampleBuffer.mBuffer.allocated, 32768);  // sized once
    QemLog::Capture capture;
    // The bytes per sample are fixed by the first Config. A later call with another size is
    // refused and logged.
    EXPECT_FALSE(buffer.Config(1000, 4));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AudioSampleBuffer::Config - mSampleSize != bytesPerSample"));

    Ring& ring = buffer.mSampleBuffer;
    Feed(ring, 40000, 4000, true);  // read as it comes: the ring may overwrite
    EXPECT_EQ(ring.mBuffer.allocated, 32768);
    std::vector<char> out(20);
    // With 40000 bytes written, a ring of 32768 still holds positions 7232 to 39999, so 7000 has
    // been overwritten while 8000 below is still there.
    EXPECT_FALSE(ring.LoadBytes(out.data(), 20, 7000, 20));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AudioSampleBuffer::ByteSampleBuffer::LoadBytes - Sample not in buffer"));
    ASSERT_TRUE(ring.LoadBytes(out.data(), 20, 8000, 20));
    EXPECT_EQ(out, Bytes(8000, 20));
    // Only 10 of the 20 bytes exist, at 39990 to 39999. A request that partly overlaps the stream
    // succeeds and the rest is filled with zeros; one that starts at the write position, as at
    // 40000 below, has nothing to give and fails.
    ASSERT_TRUE(ring.LoadBytes(out.data(), 20, 39990, 20));
    EXPECT_EQ(std::vector<char>(out.begin(), out.begin() + 10), Bytes(39990, 10));
    EXPECT_EQ(std::vector<char>(out.begin() + 10, out.end()), std::vector<char>(10, 0));
    EXPECT_FALSE(ring.LoadBytes(out.data(), 20, 40000, 20));

    OmekIo::AudioSampleBuffer fresh;
    ASSERT_TRUE(fresh.Config(25, 4));
    Feed(fresh.mSampleBuffer, 100, 100, false);
    std::vector<char> head(8);
    // A start before the stream works the same way at the other end: positions -4 to -1 come back
    // as zeros, followed by the first four real bytes.
    ASSERT_TRUE(fresh.mSampleBuffer.LoadBytes(head.data(), 8, -4, 8));
    EXPECT_EQ(std::vector<char>(head.begin(), head.begin() + 4), std::vector<char>(4, 0));
    EXPECT_EQ(std::vector<char>(head.begin() + 4, head.end()), Bytes(0, 4));

    // LoadSamples into a buffer exactly as large as the request.
    std::vector<char> samples(25 * 4);
    EXPECT_TRUE(fresh.LoadSamples(samples.data(), 100, 0, 25));
    EXPECT_EQ(samples, Bytes(0, 100));
    // 25 samples of 4 bytes need 100 bytes, so a destination of 99 is turned down.
    EXPECT_FALSE(fresh.LoadSamples(samples.data(), 99, 0, 25));
}

TEST(SampleRing, UnreadBytesAreNeverOverwritten)
{
    // Nothing released: saving past the capacity grows the ring and keeps
    // every byte at its stream position.
    OmekIo::AudioSampleBuffer buffer;
    ASSERT_TRUE(buffer.Config(1024, 4));  // 16 KiB
    Ring& ring = buffer.mSampleBuffer;
    Feed(ring, 40000, 3000, false);
    // The test asks only for enough room, so the step by which the ring grows may change without
    // breaking it.
    EXPECT_GE(ring.mBuffer.allocated, 40000);
    std::vector<char> all(40000);
    ASSERT_TRUE(ring.LoadBytes(all.data(), 40000, 0, 40000));
    EXPECT_EQ(all, Bytes(0, 40000));

    // Released up to a point: the bytes behind it survive the wrap.
    OmekIo::AudioSampleBuffer second;
    ASSERT_TRUE(second.Config(1024, 4));
    Ring& r2 = second.mSampleBuffer;
    Feed(r2, 16000, 4000, false);
    // Release takes a stream position: everything before 10000 may now be overwritten. Writing on
    // to 26000 leaves 16000 unread bytes, which fit in 16384, so the ring has to wrap and not
    // grow.
    r2.Release(10000);
    Feed(r2, 26000, 4000, false);
    EXPECT_EQ(r2.mBuffer.allocated, 16384);  // 16000 unread bytes fit
    std::vector<char> rest(16000);
    // This range runs across stream position 16384, so the bytes on both sides of the wrap must be
    // joined in the right order.
    ASSERT_TRUE(r2.LoadBytes(rest.data(), 16000, 10000, 16000));
    EXPECT_EQ(rest, Bytes(10000, 16000));
}

TEST(SampleRing, AReaderThatStopsReleasingMeetsTheBound)
{
    // The ring grows to 16 times its first size (16 KiB here) and then
    // refuses, with its reason; what it holds stays readable, and once the
    // reader releases, saving goes on.
    OmekIo::AudioSampleBuffer buffer;
    ASSERT_TRUE(buffer.Config(1024, 4));
    Ring& ring = buffer.mSampleBuffer;
    const int limit = 16 * 16384;
    // 64 chunks of 4096 bytes fill the ring to exactly 262144, so the next save of any size has to
    // be refused.
    Feed(ring, limit, 4096, false);
    EXPECT_EQ(ring.mBuffer.allocated, limit);
    QemLog::Capture capture;
    const std::vector<char> more = Bytes(limit, 100);
    EXPECT_FALSE(ring.SaveBytes(more.data(), 100, 100));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AudioSampleBuffer::ByteSampleBuffer::SaveBytes - Insufficient space"));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AudioSampleBuffer::ByteSampleBuffer::SaveBytes - 262144 unread bytes "
                                      "and 100 new ones pass the ring's limit of 262144 bytes: its reader has stopped "
                                      "releasing"));
    // A refused save must not move the write position, or the retry below would leave a gap in the
    // stream.
    EXPECT_EQ(ring.mWritten, limit);
    std::vector<char> all(static_cast<std::size_t>(limit));
    ASSERT_TRUE(ring.LoadBytes(all.data(), limit, 0, limit));
    EXPECT_EQ(all, Bytes(0, limit));

    // Releasing 1000 bytes makes room for the 100 waiting ones, so the same save now succeeds at
    // the unchanged size.
    ring.Release(1000);
    ASSERT_TRUE(ring.SaveBytes(more.data(), 100, 100));
    EXPECT_EQ(ring.mBuffer.allocated, limit);
    std::vector<char> tail(200);
    // Half of this read is older data and half is what was just saved, on either side of the limit
    // where the ring wraps.
    ASSERT_TRUE(ring.LoadBytes(tail.data(), 200, limit - 100, 200));
    EXPECT_EQ(tail, Bytes(limit - 100, 200));
}

TEST(BlobStashClaims, SuspendedSlotIsTakenOverAndLockedSlotsAreNot)
{
    QemCore::BlobStash stash;
    stash.Init(2);
    QemCore::BlobStash::Token_t a, b, c;
    ASSERT_TRUE(stash.Request(a));
    ASSERT_TRUE(stash.Request(b));
    // A failed Request leaves the token empty, with index -1 and no stash, so a caller can tell
    // from the token itself that it holds nothing.
    EXPECT_FALSE(stash.Request(c));  // every slot locked
    EXPECT_EQ(c.index, -1);
    EXPECT_EQ(c.pStash, nullptr);
    // Suspend gives up the lock but not yet the slot: a could lock it again as long as nobody else
    // has taken it. The Request by c does take it, so a's later Lock must fail and not hand out a
    // blob that c is using.
    ASSERT_TRUE(stash.Suspend(a));
    ASSERT_TRUE(stash.Request(c));  // takes a's slot over
    EXPECT_EQ(c.index, a.index);
    EXPECT_FALSE(stash.Lock(a));
    EXPECT_TRUE(c.Release());
    EXPECT_TRUE(b.Release());
}

TEST(BlobPools, MemoryGoesBackAndIsReused)
{
    QemCore::BlobPool pool;
    {
        // Declaration order matters here: locals are destroyed in reverse, so two goes back first
        // and one, with its 1 MiB, ends on top of the stack.
        QemCore::PooledBlob one(pool);
        QemCore::PooledBlob two(pool);
        EXPECT_EQ(pool.HandedOut(), 2);
        ASSERT_TRUE(one.Request(1 << 20));
    }
    EXPECT_EQ(pool.HandedOut(), 0);
    EXPECT_EQ(pool.FreeCount(), 2);
    {
        // The stack hands out the blob returned last: 'one' went back last.
        QemCore::PooledBlob next(pool);
        EXPECT_EQ(next.allocated, 1 << 20);
        // A request smaller than what the blob already has keeps the old memory, which kept
        // reports.
        ASSERT_TRUE(next.Request(512 * 1024));
        EXPECT_TRUE(next.kept);
    }
    QemLog::Capture capture;
    QemCore::Blob* stray = new QemCore::Blob();
    // The pool counts blobs out minus blobs back. One that it never handed out is logged and takes
    // the count from 0 to -1.
    pool.Set(stray);
    EXPECT_TRUE(capture.Has("vrel/qemcore/Blob: QemCore::BlobPool::Set - setting unexpected Blobs in BlobPool"));
    EXPECT_EQ(pool.HandedOut(), -1);
    // Declared outside the inner scope so that the blob outlives its pool; the unique_ptr then
    // deletes it.
    std::unique_ptr<QemCore::Blob> outstanding;
    {
        QemCore::BlobPool doomed;
        QemCore::Blob* held = doomed.Get();
        doomed.Set(held);
        outstanding.reset(doomed.Get());  // still out when the pool goes: logged
        // Clearing just before the scope ends makes sure that the message checked below comes from
        // the pool's destructor.
        capture.Clear();
    }
    EXPECT_TRUE(capture.HasPart("destroying BlobPool with Blobs still in use"));

    QemCore::Blob lut(4096);
    QemCore::MtRoBlobPtr first(lut);
    QemCore::MtRoBlobPtr second = first;
    // ExtraHolders counts the holders beyond the first, so two pointers to the same blob give 1
    // and a lone one gives 0.
    EXPECT_EQ(first.ExtraHolders(), 1);
    second.Reset();
    EXPECT_EQ(first.ExtraHolders(), 0);
    EXPECT_EQ(first.Get()->allocated, 4096);
    first.Reset();
    EXPECT_EQ(first.Get(), nullptr);
}

TEST(BlobPools, SharedBetweenThreads)
{
    // Pooled blobs and stash claims come and go on several threads at once;
    // a locked claim's blob belongs to its holder alone.
    QemCore::BlobPool pool;
    QemCore::BlobStash stash;
    // Three slots for four threads, so threads compete for them and a Request may find every slot
    // locked. That is a normal outcome and is not counted as a failure.
    stash.Init(3);
    std::vector<std::thread> threads;
    // One counter per thread, so the threads can count without a lock; the totals are compared
    // after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            QemCore::BlobStash::Token_t token;
            for (int i = 0; i < 300; ++i) {
                QemCore::PooledBlob blob(pool);
                if (!blob.Request(4096 * (1 + i % 3)))
                    ++failures[t];
                else
                    blob.data[0] = static_cast<char>(t);
                // The thread first tries to get back the slot it suspended in the last round. If
                // another thread took it over, or in the first round when the token has no stash
                // yet, it asks for a new one.
                const bool held = (token.pStash && stash.Lock(token)) || stash.Request(token);
                if (held) {
                    if (!token.pBlob->Request(4096))
                        ++failures[t];
                    token.pBlob->data[i % 4096] = static_cast<char>(t);
                    stash.Suspend(token);
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    EXPECT_EQ(pool.HandedOut(), 0);
    // Each thread has at most one pooled blob at a time, so the pool never needs to create more
    // than four.
    EXPECT_LE(pool.FreeCount(), 4);
}

TEST(AudioLogHull, ColumnsCoverTheFramesInOrder)
{
    // Frame f carries (f << 24) on channel 1, -(f << 24) on channel 2.
    std::vector<int> in(10 * 3);
    // The shift puts f in the top byte, which is the part the 8-bit result keeps. Channel 0 stays
    // zero and is skipped by the channel offset of 1 in the call.
    for (int f = 0; f < 10; ++f) {
        in[f * 3 + 1] = f << 24;
        in[f * 3 + 2] = -(f << 24);
    }
    std::vector<signed char> out(4 * 2 * 2);
    // The size argument counts min/max pairs, not bytes: 4 columns of 2 channels are 8 pairs in 16
    // bytes.
    ASSERT_TRUE(OmekIo::AudioLogHull(out.data(), 8, 2, 4, in.data(), 3, 10, 1));
    // Ten frames over four columns split at 2.5, 5 and 7.5, giving 3, 2, 3 and 2 frames with none
    // left out or used twice. On the negated channel the minimum and maximum swap places.
    const int minmax[4][2] = { { 0, 2 }, { 3, 4 }, { 5, 7 }, { 8, 9 } };
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(out[c * 4 + 0], minmax[c][0]);
        EXPECT_EQ(out[c * 4 + 1], minmax[c][1]);
        EXPECT_EQ(out[c * 4 + 2], -minmax[c][1]);
        EXPECT_EQ(out[c * 4 + 3], -minmax[c][0]);
    }
    std::vector<signed char> wide(8 * 2);
    ASSERT_TRUE(OmekIo::AudioLogHull(wide.data(), 8, 1, 8, in.data(), 3, 3, 1));
    EXPECT_EQ(wide[2 * 2], 2);
    // With 3 frames for 8 columns, the last five get no frame and keep a minimum of 127 above a
    // maximum of -128. That inverted pair tells an empty column from a silent one.
    for (int c = 3; c < 8; ++c) {
        EXPECT_EQ(wide[c * 2], 127);
        EXPECT_EQ(wide[c * 2 + 1], -128);
    }
    QemLog::Capture capture;
    EXPECT_FALSE(OmekIo::AudioLogHull(wide.data(), 7, 1, 8, in.data(), 3, 3, 1));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AudioLogHull - invalid parameter(s)"));
    // The size is sufficient here, with 6 pairs against 8. The call fails because 3 channels are
    // wanted and only 2 remain after the offset.
    EXPECT_FALSE(OmekIo::AudioLogHull(wide.data(), 8, 3, 2, in.data(), 3, 3, 1));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AudioLogHull - channelsOut > channelsIn - channelOffsetIn"));
}

TEST(XmlWriter, FitsOrStopsCleanly)
{
    char exact[40];
    OmekXmlWriter writer;
    // The XML declaration is 39 characters with its newline, and the terminating zero takes the
    // 40th byte. mFilled leaves that zero out, and a buffer of 39 is therefore one byte short.
    writer.Start(exact, 40);
    EXPECT_TRUE(writer.mGood);
    EXPECT_EQ(writer.mFilled, 39);
    EXPECT_STREQ(exact, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    char shorter[39];
    writer.Start(shorter, 39);
    EXPECT_FALSE(writer.mGood);

    char text[128];
    writer.Start(text, sizeof text);
    OmekXmlTag tag(&writer, "A");
    EXPECT_TRUE(writer.PutDecimal(0));
    EXPECT_TRUE(writer.PutEscaped("a<b&>"));
    EXPECT_TRUE(tag.WriteRational("R", -30000, 1001));
    // The smallest int is written as a subtraction because the literal 2147483648 does not fit in
    // an int. It has no positive counterpart either, so a writer that simply negates the value
    // would overflow.
    EXPECT_TRUE(tag.WriteInt("I", -2147483647 - 1));
    tag.End();
    EXPECT_STREQ(text + 39, "0a&lt;b&amp;&gt;<R>-30000/1001</R>\n<I>-2147483648</I>\n</A>\n");
}

TEST(IXmlValues, NumbersRatiosAndTexts)
{
    double value = -1;
    ASSERT_TRUE(OmekIo::GetIXmlValue(&value, "<X><TIMECODE_RATE>30000/1001</TIMECODE_RATE>", "<TIMECODE_RATE>"));
    EXPECT_DOUBLE_EQ(value, 30000.0 / 1001);
    ASSERT_TRUE(OmekIo::GetIXmlValue(&value, "<TIMECODE_RATE>25</TIMECODE_RATE>", "<TIMECODE_RATE>"));
    EXPECT_EQ(value, 25);
    // A zero denominator is ignored and the numerator stands alone, so no infinity reaches the
    // caller.
    ASSERT_TRUE(OmekIo::GetIXmlValue(&value, "<TIMECODE_RATE>24/0</TIMECODE_RATE>", "<TIMECODE_RATE>"));
    EXPECT_EQ(value, 24);
    // Without a closing tag the value is not accepted, and the output is reset to 0 instead of
    // keeping the 24 from the call before.
    EXPECT_FALSE(OmekIo::GetIXmlValue(&value, "<TIMECODE_RATE>25", "<TIMECODE_RATE>"));
    EXPECT_EQ(value, 0);
    char text[4];
    // Text that is too long is cut to fit, three characters and the terminating zero, and still
    // counts as found.
    ASSERT_TRUE(OmekIo::GetIXmlValue(text, sizeof text, "<TAKE>12345</TAKE>", "<TAKE>"));
    EXPECT_STREQ(text, "123");
    QemLog::Capture capture;
    EXPECT_FALSE(OmekIo::GetIXmlValue(text, 0, "x", "y"));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::GetIXmlValue = !pOut || allocated <= 0"));
}

TEST(TimeReference, PulledDownRates)
{
    // An ixmlRate of -1 stands for no rate given. In the first two rows 1502 x 48000 / 48048 and
    // 1502 x 1000 / 1001 both give 1500.4995, stored as 1500. In the fourth, 100500 x 1.001 is
    // 100600.5, where rounding up would give 100601. A time reference of -1 passes through
    // unchanged, and the call still reports success.
    const struct {
        double frequency, ixmlRate, tcRate;
        int drop;
        std::int64_t in, out;
    } cases[] = {
        { 48000, 48048, 29.97, 0, 1502, 1500 },  // by the two sample rates
        { 48000, -1, 29.97, 0, 1502, 1500 },     // by 1000/1001
        { 48000, -1, 25, 0, 1502, 1502 },
        { 48000, -1, 30, 1, 100500, 100600 },    // drop frame at 30: x 1.001, truncated
        { 48000, -1, 23.976, 1, 100000, 100000 },  // becomes 30 NDF, unchanged
        { 48000, -1, 25, 0, -1, -1 },
    };
    for (const auto& c : cases) {
        TestClip clip;
        clip.mAudio.mFrequency = c.frequency;
        clip.mIxmlSampleRate = c.ixmlRate;
        clip.mIxmlTimecodeRate = c.tcRate;
        clip.mIxmlDropFrame = c.drop;
        clip.mTimeReference = c.in;
        EXPECT_TRUE(clip.AdjustTimeReference());
        EXPECT_EQ(clip.mTimeReference, c.out) << c.tcRate << " " << c.ixmlRate;
    }
}

TEST(PlayHints, LentForOneScope)
{
    OmekIo::PlayHints target;
    OmekIo::PlayHints lent;
    lent.speed = -2;
    lent.valid = true;
    {
        OmekIo::PlayHintsGuard guard(target, lent);
        EXPECT_EQ(target.speed, -2);
        guard.Restore();
        EXPECT_EQ(target.speed, 1.0);
        // This value shows whether the guard's destructor restores a second time after Restore: if
        // it did, the 5 would be replaced by 1.0.
        target.speed = 5;
    }
    EXPECT_EQ(target.speed, 5);  // restored once only
}

// A clip whose audio is a known signal on each channel.
class ToneClip : public TestClip {
public:
    ToneClip()
    {
        mAudio.mChannels = 2;
        mIsOpen = true;  // InitAudioMetadata has nothing to read
        mIsValid = true;
    }
    // The value depends only on position and channel, so a test can work out what any read should
    // return. The channel shifts the phase, which exposes swapped channels. The peak of 1.0e9 is
    // below half the int range and leaves room for overshoot in resampling.
    static int Sample(std::int64_t i, int c)
    {
        if (i < 0)
            return 0;
        return static_cast<int>(8.0e8 * std::sin(i * 0.03 + c) + 2.0e8 * std::sin(i * 0.17));
    }
    bool LoadAudioFrames(std::int64_t first, int samples, char* buffer, int allocated, int* offset,
                         int* filled) override
    {
        ++reads;
        // Two channels of 4-byte samples make 8 bytes per frame. The check comes before any write,
        // and offset and filled are set only on success.
        if (allocated < samples * 8)
            return false;
        int* out = reinterpret_cast<int*>(buffer);
        for (int i = 0; i < samples; ++i)
            for (int c = 0; c < 2; ++c)
                out[i * 2 + c] = Sample(first + i, c);
        *offset = 0;
        *filled = samples * 8;
        return true;
    }
    int reads = 0;
};

TEST(ClipSpeedRead, PlainAtSpeedOneResampledOtherwise)
{
    ToneClip clip;
    std::vector<int> out(2 * 300);
    int offset = -1, filled = -1;
    ASSERT_TRUE(clip.LoadAudioFramesAtClipSpeed(1000, 300, reinterpret_cast<char*>(out.data()), 2400, &offset,
                                                &filled));
    EXPECT_EQ(filled, 2400);
    // Samples are interleaved, so index 2 * 7 + 1 is channel 1 of the eighth frame, at stream
    // position 1007.
    EXPECT_EQ(out[2 * 7 + 1], ToneClip::Sample(1007, 1));

    clip.mClipSpeed = 2.0;
    ASSERT_TRUE(clip.LoadAudioFramesAtClipSpeed(500, 300, reinterpret_cast<char*>(out.data()), 2400, &offset,
                                                &filled));
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(filled, 2400);
    // Each channel equals the resampler run over the same input.
    OmekResample resample(50, 100, 2.0);
    std::int64_t first = 0;
    int count = 0;
    double phase = 0;
    // Params works out which input frames are needed for 300 output frames from 500 on, and the
    // phase at which to start between them.
    ASSERT_TRUE(resample.Params(&first, &count, &phase, 500, 300, 0));
    for (int c = 0; c < 2; ++c) {
        std::vector<int> in(static_cast<std::size_t>(count)), expected(300);
        for (int i = 0; i < count; ++i)
            in[i] = ToneClip::Sample(first + i, c);
        int produced = 300;
        double next = 0;
        // Both channels start from the same phase; the end phase goes into next, so the first
        // channel's run cannot shift the second.
        ASSERT_TRUE(resample.Resample(expected.data(), &produced, &next, in.data(), count, phase));
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(out[i * 2 + c], expected[i]) << c << " " << i;
    }
    QemLog::Capture capture;
    // 300 frames of two 4-byte samples need 2400 bytes, so 2399 is the largest size that must be
    // refused. The speed is still 2.0 here.
    EXPECT_FALSE(clip.LoadAudioFramesAtClipSpeed(500, 300, reinterpret_cast<char*>(out.data()), 2399, &offset,
                                                 &filled));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::LoadAudioFrames - 4 * mAudio.mChannels * samples > allocated"));
}

}  // namespace
