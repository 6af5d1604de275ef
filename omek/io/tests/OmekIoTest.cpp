// The clip base class: defaults, destruction of chains, the per-clip lock,
// the error record and the small members.

#include "testing/mediaio/TestClip.h"
#include "omek/pixel/OmekEffect.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using omektest::kSource;

TEST(OmekIo, ConstructorDefaults)
{
    TestClip clip;
    // Width and height start at -1, so ImportImage and ExportImage, which refuse sizes of 0 or
    // less, fail until a real size is set.
    EXPECT_EQ(clip.GetX(), -1);
    EXPECT_EQ(clip.GetY(), -1);
    EXPECT_EQ(clip.GetFrameRate(), 0);
    EXPECT_EQ(clip.mClipCount, -1);
    EXPECT_EQ(clip.GetAudioFrequency(), -1);
    EXPECT_EQ(clip.GetAudioChannels(), -1);
    EXPECT_EQ(clip.mAudio.mContainerBits, 0);
    EXPECT_FALSE(clip.IsValid());
    EXPECT_FALSE(clip.IsOpen());
    EXPECT_TRUE(clip.HasVideo());
    EXPECT_FALSE(clip.HasAudio());
    EXPECT_EQ(clip.mExpectedHeaderSize, 2048);
    EXPECT_EQ(clip.mPadding, -1);
    EXPECT_EQ(clip.mNstOffset, -1);
    EXPECT_EQ(clip.mLimit, -1);
    EXPECT_EQ(clip.mClipSpeed, 1.0);
    EXPECT_EQ(clip.mTcSource, 2);
    EXPECT_EQ(clip.mNumPhases, 1);
    EXPECT_EQ(clip.mCooked, 1);
    EXPECT_EQ(clip.mDebayer, -1);
    EXPECT_EQ(clip.mOpenFrameId, -1);
    EXPECT_EQ(clip.mExtensionHeaderOffset, -1);
    EXPECT_EQ(clip.mTimeCode, -1);
    EXPECT_EQ(clip.mRt.stopAtEnds, 1);
    EXPECT_EQ(clip.mRt.playSpeed, 1.0);
    EXPECT_TRUE(clip.mPlayHints.forward);
    EXPECT_FALSE(clip.mPlayHints.valid);
    EXPECT_EQ(clip.mReelName[0], 0);
    EXPECT_EQ(clip.mCacheToken.index, -1);
    EXPECT_FALSE(clip.mColorformatIn.mColorSpaceID.IsValid());
    EXPECT_EQ(clip.GetPixel(), OmekTypeUnknown);
    int tc = 0, ub = 0;
    // No timecode has been set yet, and GetTimeCode says so through its result. A caller must
    // check that before using the two values.
    EXPECT_FALSE(clip.GetTimeCode(&tc, &ub));
}

TEST(OmekIo, DefaultsOfTheVirtualOperations)
{
    TestClip clip;
    // A non-null start value, so that the null after index 1 proves the pointer was written.
    // Capability lines are read by index until the call returns false.
    const char* line = "x";
    EXPECT_TRUE(clip.GetCapability(0, &line));
    EXPECT_STREQ(line, "cap all=1\n");
    EXPECT_FALSE(clip.GetCapability(1, &line));
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(clip.GetPropertyCount(), 0);
    std::string text;
    EXPECT_FALSE(clip.GetProperty("x", text));
    const int* list = nullptr;
    int count = -1;
    // An empty list counts as success: the call returns true with a null list and a count of 0.
    // Callers have to go by the count before they touch the list.
    EXPECT_TRUE(clip.SupportedPixelTypes(&list, &count));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(clip.SupportedAudioBits(&list, &count));
    // An ASSERT, because list[2] must not be read if there are fewer than three entries.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[2], 32);
    EXPECT_TRUE(clip.SupportedAudioFrequencies(&list, &count));
    EXPECT_EQ(list[0], 48000);
    EXPECT_STREQ(clip.GetFormatDescription(true), "TESTCLIP");
    // Without the flag there is no description at all, so callers must be ready for a null
    // pointer.
    EXPECT_EQ(clip.GetFormatDescription(false), nullptr);
    EXPECT_TRUE(clip.IsRealtimeCapable());
    EXPECT_TRUE(clip.IsEssenceDataComplete());
    EXPECT_TRUE(clip.GatherLogsSpecific("x", nullptr, nullptr));
    EXPECT_EQ(clip.GetMaxPasses(), 1);
    int filled = 9;
    // A null buffer of size 0 is accepted, and filled drops from 9 to 0 because the base class has
    // no header to give.
    EXPECT_TRUE(clip.GetQemExtensionHeader(nullptr, 0, &filled));
    EXPECT_EQ(filled, 0);
    EXPECT_TRUE(clip.SetTimeCode(0x01000000, 5));
    int tc = 0, ub = 0;
    EXPECT_TRUE(clip.GetTimeCode(&tc, &ub));
    EXPECT_EQ(tc, 0x01000000);
    EXPECT_EQ(ub, 5);
    EXPECT_TRUE(clip.CreateHeaderForSize(64, 32));
    EXPECT_EQ(clip.GetMaxX(), 64);
    EXPECT_EQ(clip.headersCreated, 1);

    QemLog::Capture capture;
    int offset = 0;
    // Unlike the harmless defaults above, these two operations fail and log when a format does not
    // override them.
    EXPECT_FALSE(clip.LoadAudioFrames(0, 1, nullptr, 0, &offset, &filled));
    EXPECT_FALSE(clip.ScanClipSpecific(nullptr, nullptr, 0, nullptr));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::LoadAudioFrames - virtual function needs override"));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ScanClipSpecific - not implemented yet"));
}

TEST(OmekIo, ClonableAndScaledCount)
{
    QemLog::Capture capture;
    TestClip audio;
    audio.mHasVideo = false;
    audio.mHasAudio = true;
    // A clip without video is refused with a log entry, while the virtual container below is
    // refused silently.
    EXPECT_FALSE(audio.IsClonable());
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::IsClonable - !OmekIo::IsVideo()"));
    capture.Clear();
    TestClip container;
    container.mIsContainer = container.mIsVirtual = true;
    EXPECT_FALSE(container.IsClonable());
    EXPECT_TRUE(capture.OmekTexts().empty());
    container.mIsVirtual = false;
    EXPECT_TRUE(container.IsClonable());

    TestClip clip;
    clip.mClipCount = 100;
    clip.mClipSpeed = 2;
    // At speed 2 the 100 frames shrink to 100 / 2 = 50 for the "volume" effect. With no name, with
    // "lut", or at speed 1 or -2, the count stays 100.
    EXPECT_EQ(clip.GetScaledClipCount("volume"), 50);
    EXPECT_EQ(clip.GetScaledClipCount(nullptr), 100);
    EXPECT_EQ(clip.GetScaledClipCount("lut"), 100);
    clip.mClipSpeed = 1;
    EXPECT_EQ(clip.GetScaledClipCount("volume"), 100);
    clip.mClipSpeed = -2;
    EXPECT_EQ(clip.GetScaledClipCount("volume"), 100);

    clip.mAspectX = 16;
    // One half of the ratio is not enough: the result stays 0 until mAspectY is set too.
    EXPECT_EQ(clip.GetPixelAspectRatio(), 0);
    clip.mAspectY = 15;
    EXPECT_DOUBLE_EQ(clip.GetPixelAspectRatio(), 16.0 / 15);
}

TEST(OmekIo, DestroyingOneClipOfARingDestroysAllOnce)
{
    // Deletes the first, the middle and the last clip in turn, since the result must not depend on
    // where in the ring the deletion starts.
    for (int victim = 0; victim < 3; ++victim) {
        int destroyed = 0;
        // The clips must come from new, because deleting any one of them makes its destructor
        // delete the others.
        auto* a = new TestClip(&destroyed);
        auto* b = new TestClip(&destroyed);
        auto* c = new TestClip(&destroyed);
        a->mClipCount = b->mClipCount = c->mClipCount = 10;
        ASSERT_TRUE(a->Append(nullptr, false));
        ASSERT_TRUE(a->Append(b, false));
        ASSERT_TRUE(a->Append(c, false));
        b->mSecondary = new TestClip(&destroyed);  // owned by b
        QemLog::Capture capture;
        OmekIo* clips[] = { a, b, c };
        delete clips[victim];
        // Three clips of the ring plus the secondary of b make 4. Every pointer is dangling by
        // now, so nothing but the counter is read.
        EXPECT_EQ(destroyed, 4) << victim;
        EXPECT_TRUE(capture.OmekTexts().empty());
    }
}

TEST(OmekIo, SelfLinkedClipFreesNothingElse)
{
    int destroyed = 0;
    auto* clip = new TestClip(&destroyed);
    // Following these links leads straight back to the clip being destroyed. The destructor has to
    // notice this, or it would delete itself a second time.
    clip->mPred = clip->mSucc = clip;
    QemLog::Capture capture;
    delete clip;
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::~OmekIo - p == this"));

    auto* half = new TestClip(&destroyed);
    // With mSucc still null, a different check catches the loop, as the "p1 == this" message
    // shows. The counter carries on from the first clip, hence 2.
    half->mPred = half;  // its own predecessor, no successor
    delete half;
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::~OmekIo - p1 == this"));
}

TEST(OmekIo, DestructorReleasesOwnedChains)
{
    int destroyed = 0;
    auto* clip = new TestClip(&destroyed);
    clip->mpAudioStub = new TestClip(&destroyed);
    clip->mpRenderAudioStub = new TestClip(&destroyed);
    auto* effect = new OmekEffect("volume", "vol=0", 10);
    ASSERT_TRUE(clip->AddEffect(effect));
    // LinkEffects returns the same chain, not a copy, and adds a holder to it. Deleting the clip
    // then gives up the clip's own hold alone.
    OmekEffect* held = clip->LinkEffects();
    ASSERT_EQ(held, effect);
    delete clip;
    // The clip itself and its two audio stubs. The stubs belong to the clip, so the test never
    // deletes them.
    EXPECT_EQ(destroyed, 3);
    // The effect chain lives on for its other holder.
    EXPECT_TRUE(held->IsValid());
    // Gives up the hold taken by LinkEffects, the last one left now that the clip is gone.
    held->Unlink();
}

TEST(OmekIo, RecursiveLockAcrossThreads)
{
    TestClip clip;
    ASSERT_TRUE(clip.Lock());
    // The same thread may lock again without blocking, but each Lock needs its own Unlock before
    // another thread gets in.
    ASSERT_TRUE(clip.Lock());
    std::atomic<bool> entered{ false };
    std::thread other([&] {
        if (clip.Lock()) {
            entered = true;
            clip.Unlock();
        }
    });
    clip.Unlock();
    // Still held once: the other thread waits in Lock.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return clip.mLock.Waiters() == 1; }));
    EXPECT_FALSE(entered.load());
    clip.Unlock();
    EXPECT_TRUE(qemtest::WaitUntil([&] { return entered.load(); }));
    other.join();
    // Free again: this thread takes it at once.
    EXPECT_TRUE(clip.Lock());
    clip.Unlock();
}

TEST(OmekIo, DestructorWakesAThreadWaitingOnTheLock)
{
    auto* clip = new TestClip;
    ASSERT_TRUE(clip->Lock());
    // -1 stands for "Lock has not returned", which keeps it apart from both results of Lock.
    std::atomic<int> result{ -1 };
    std::thread waiter([&] { result = clip->Lock() ? 1 : 0; });
    // The waiter must be blocked inside Lock before the clip is deleted. Otherwise it could call
    // Lock on a clip that no longer exists.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return clip->mLock.Waiters() == 1; }));
    QemLog::Capture capture;
    delete clip;  // must not destroy the lock under the waiter
    waiter.join();
    // The woken Lock returns false. A caller must check that and leave the clip alone, since it is
    // being destroyed.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::Lock - clip destroyed while waiting"));
}

TEST(OmekIo, ErrorRecord)
{
    // Kinds 0 to 8 change one bit each. Kind 4 is the odd one, as it clears the bit that kind 0
    // sets: 0x7 becomes 0x3. Kinds outside the range, 9 and -1, change no bits and return false,
    // but the text is stored all the same.
    const struct {
        int kind;
        std::uint32_t before, after;
        bool recorded;
    } cases[] = {
        { 0, 0, 0x4, true },   { 1, 0, 0x2, true },     { 2, 0, 0x1, true },   { 3, 0, 0x20, true },
        { 4, 0x7, 0x3, true }, { 5, 0, 0x8, true },     { 6, 0, 0x10, true },  { 7, 0, 0x40, true },
        { 8, 0, 0x80, true },  { 9, 0x1, 0x1, false },  { -1, 0x1, 0x1, false },
    };
    for (const auto& c : cases) {
        // Each case needs a new clip, because the first recorded kind decides the record and later
        // ones no longer change the bits.
        TestClip clip;
        clip.mErrorBits.bits = c.before;
        EXPECT_EQ(clip.SetErrorMessage("text", c.kind), c.recorded) << c.kind;
        EXPECT_EQ(clip.mErrorBits.bits, c.after) << c.kind;
        EXPECT_EQ(clip.mErrorBits.decided, c.recorded) << c.kind;
        EXPECT_STREQ(clip.mpErrorMessage, "text");
    }
    TestClip clip;
    EXPECT_TRUE(clip.SetErrorMessage("invalid header", 3));
    // Kind 6 would add 0x10, but the bits stay at 0x20 from kind 3. The message is still replaced,
    // so text and bits can come from different calls.
    EXPECT_FALSE(clip.SetErrorMessage("unsupported pixel type", 6));  // already decided
    EXPECT_EQ(clip.mErrorBits.bits, 0x20u);
    EXPECT_STREQ(clip.mpErrorMessage, "unsupported pixel type");
}

TEST(OmekIo, ByteOrderOfTheFile)
{
    TestClip clip;
    const unsigned char bytes[] = { 0xFF, 0xFE, 0x01, 0x02 };
    // Big endian is the default: FF FE reads as 0xFFFE, which is 65534. With mLittleEndian set,
    // the same two bytes read as 0xFEFF.
    EXPECT_EQ(clip.Get16(bytes), 65534);
    EXPECT_EQ(clip.Get32(bytes), 0xFFFE0102u);
    unsigned char out[4];
    clip.Put32(out, 0x01020304);
    EXPECT_EQ(out[0], 1);
    clip.mLittleEndian = true;
    EXPECT_EQ(clip.Get16(bytes), 0xFEFF);
    clip.Put16(out, 0x0102);
    // In little endian order the low byte of 0x0102 is written first.
    EXPECT_EQ(out[0], 2);
}

TEST(OmekIo, CopyVideoPropertiesTakesTheOthersFactsButKeepsOwnTimecodeOptions)
{
    TestClip source;
    source.mPixel = OmekTypeDpxYuv10Le;
    source.mRange = 2;
    source.mMatrix = 709;
    source.mAspectX = 16;
    source.mAspectY = 15;
    source.mX = 1920;
    source.mY = 1080;
    source.mFieldDominance = 1;
    source.mFields = OmekFieldsInterlaced;
    source.mBottomUp = true;
    source.mLinePitch = 5120;
    source.mDataOffset = 8192;
    source.mDataSize = 5529600;
    source.mVariableFrameSize = true;
    source.SetTimeCode(0x10203040, 7);
    // Fills the whole array, so the copy has to cut the name at 31 characters and add the
    // terminator itself.
    std::memset(source.mReelName, 'R', sizeof source.mReelName);  // no terminator of its own
    source.mLtcSource = 5;
    source.mVitcSource = 6;
    source.mTcOffset = 100;

    TestClip clip;
    // The clip's own options must be known before the copy. They name vitcsource and tcoffset but
    // not the LTC source, and the choice between own and copied value is made for each field
    // separately.
    ASSERT_TRUE(clip.OpenSequenceEx("x.tst", 0, 1, "vitcsource=9,tcoffset=3", true));
    EXPECT_FALSE(clip.CopyVideoProperties(nullptr));
    ASSERT_TRUE(clip.CopyVideoProperties(&source));
    EXPECT_EQ(clip.GetPixel(), OmekTypeDpxYuv10Le);
    EXPECT_EQ(clip.GetColorRange(), 2);
    EXPECT_EQ(clip.GetColorMatrix(), 709);
    EXPECT_EQ(clip.GetPixelAspectRatio(), 16.0 / 15);
    EXPECT_EQ(clip.GetX(), 1920);
    EXPECT_EQ(clip.GetY(), 1080);
    EXPECT_EQ(clip.GetFieldDominance(), 1);
    EXPECT_EQ(clip.GetFields(), OmekFieldsInterlaced);
    EXPECT_TRUE(clip.IsBottomUp());
    EXPECT_EQ(clip.mLinePitch, 5120);
    EXPECT_EQ(clip.GetDataOffset(), 8192);
    EXPECT_EQ(clip.mDataSize, 5529600);
    EXPECT_TRUE(clip.mVariableFrameSize);
    int tc = 0, ub = 0;
    EXPECT_TRUE(clip.GetTimeCode(&tc, &ub));
    EXPECT_EQ(tc, 0x10203040);
    EXPECT_EQ(ub, 7);
    EXPECT_EQ(std::string(clip.mReelName), std::string(31, 'R'));
    EXPECT_EQ(clip.mLtcSource, 5);   // not in its own options
    EXPECT_EQ(clip.mVitcSource, 9);  // its own options win
    EXPECT_EQ(clip.mTcOffset, 3);
}

TEST(OmekIo, ClearAuxListFreesEveryNode)
{
    TestClip clip;
    OmekAuxList list;
    for (int i = 0; i < 3; ++i) {
        auto* node = new OmekAuxNode;
        // Each node goes in at the front, and the count is kept by hand. The nodes come from new
        // because ClearAuxList frees them.
        node->pNext = list.pFirst;
        list.pFirst = node;
        ++list.count;
    }
    EXPECT_TRUE(clip.ClearAuxList(list));
    // The head and the count are reset together with the nodes, so the list is empty again and
    // holds no dangling pointer.
    EXPECT_EQ(list.pFirst, nullptr);
    EXPECT_EQ(list.count, 0);
}

}  // namespace
