// Clip chains: intervals on the timeline, lookups of a position, jumps,
// audio chains and the effect chain of a clip.

#include "testing/mediaio/TestClip.h"
#include "omek/pixel/OmekEffect.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using omektest::kSource;

// Makes a clip without opening a file, by setting the members that Append reads. Clips come from
// new because the ring deletes them along with its head. The default options hold both offsets, so
// that no message about a missing one gets into a capture.
TestClip* NewClip(double count, double speed, const char* options = "tloffset=0,tcoffset=0")
{
    auto* clip = new TestClip;
    clip->mClipCount = count;
    clip->mClipSpeed = speed;
    clip->mOptions = new char[std::strlen(options) + 1];
    std::strcpy(clip->mOptions, options);
    return clip;
}

// A head of 100 frames with a clip of 50 frames at speed 2 behind it.
struct TwoClips {
    TwoClips()
    {
        // The head has to be appended to itself first, with no clip: that gives it its own
        // interval, 0 to 100, on which the next clip's start depends.
        EXPECT_TRUE(head->Append(nullptr, false));
        EXPECT_TRUE(head->Append(second, false));
    }
    // The second clip goes with the head, so a test must not delete it, nor any other clip still
    // linked into the ring.
    ~TwoClips() { delete head; }  // dissolves the whole ring
    // These initialisers run before the constructor body although they stand below it, so both
    // clips exist when the body appends them.
    TestClip* head = NewClip(100, 1);
    TestClip* second = NewClip(50, 2);
};

TEST(Chain, IntervalsFollowCountAndSpeed)
{
    TwoClips chain;
    EXPECT_EQ(chain.head->mRt.clipIn, 0);
    EXPECT_EQ(chain.head->mRt.clipOut, 100);
    EXPECT_EQ(chain.second->mRt.clipIn, 100);
    // 50 frames at speed 2 fill 50 / 2 = 25 frames of the timeline: 100 to 125.
    EXPECT_EQ(chain.second->mRt.clipOut, 125);
    EXPECT_EQ(chain.head->mRt.frames, 125);
    EXPECT_EQ(chain.head->mRt.outpoint, 125);
    EXPECT_EQ(chain.head->mId, 1);
    EXPECT_EQ(chain.second->mId, 2);
    // The primary clips form a closed ring: the head's predecessor is the tail and the tail's
    // successor is the head.
    EXPECT_EQ(chain.head->mPred, chain.second);
    EXPECT_EQ(chain.second->mSucc, chain.head);
    // Since the ring has no natural end, both calls are told the head and give null where a step
    // would pass it.
    EXPECT_EQ(chain.head->NextPrimaryClip(chain.head), chain.second);
    EXPECT_EQ(chain.second->NextPrimaryClip(chain.head), nullptr);
    EXPECT_EQ(chain.head->PrevPrimaryClip(chain.head), nullptr);
    EXPECT_EQ(chain.second->PrevPrimaryClip(chain.head), chain.head);

    TestClip* third = NewClip(3, 2);
    ASSERT_TRUE(chain.head->Append(third, false));
    // 3 / 2 stays 1.5: lengths on the timeline are not rounded to whole frames.
    EXPECT_EQ(third->mRt.clipOut - third->mRt.clipIn, 1.5);
    EXPECT_EQ(third->mId, 3);
}

TEST(Chain, SpeedZeroIsTakenAsOne)
{
    TwoClips chain;
    TestClip* still = NewClip(10, 0);
    QemLog::Capture capture;
    // Counts are divided by the speed, so zero cannot stand. It is logged and replaced by 1, and
    // the ten frames then run from 125 to 135.
    ASSERT_TRUE(chain.head->Append(still, false));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::Append - !pClip->mClipSpeed"));
    EXPECT_EQ(still->mClipSpeed, 1);
    EXPECT_EQ(still->mRt.clipOut, 135);
}

TEST(Chain, HeadOffsetsFromNanosecondOptions)
{
    std::unique_ptr<TestClip> clip(NewClip(10, 1, "nst=2000000000,nsttcoffset=40000000"));
    // A rate of 0 forces the fallback to 25 frames per second, with which 40000000 ns become 0.04
    // × 25 = 1 frame.
    clip->mNstRate = 0;
    QemLog::Capture capture;
    ASSERT_TRUE(clip->Append(nullptr, false));
    EXPECT_EQ(clip->mRt.tlOffset, 50);  // 2 s at 25 frames per second
    EXPECT_EQ(clip->mRt.tcOffset, 1);
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::Append - missing \"tloffset\" option!"));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::Append - mNstRate <= 0"));
    EXPECT_EQ(clip->mNstRate, 25);
}

TEST(Chain, SecondaryClipTakesTheLastClipsInterval)
{
    TwoClips chain;
    TestClip* layer = NewClip(10, 1);
    TestClip* layer2 = NewClip(10, 1);
    // A secondary clip is hung below the last primary clip, and further ones below it through
    // mSecondary. Its own count of 10 plays no part in its interval.
    ASSERT_TRUE(chain.head->Append(layer, true));
    ASSERT_TRUE(chain.head->Append(layer2, true));
    EXPECT_EQ(chain.second->mSecondary, layer);
    EXPECT_EQ(layer->mSecondary, layer2);
    EXPECT_EQ(layer->mRt.clipIn, 100);
    EXPECT_EQ(layer->mRt.clipOut, 125);
    EXPECT_EQ(layer->mId, 3);
    EXPECT_EQ(layer2->mId, 4);
    EXPECT_EQ(chain.head->mRt.frames, 125);  // the timeline does not grow
}

TEST(Chain, ResolvePosition)
{
    TwoClips chain;
    // Intervals include their start and exclude their end: 99.9 still belongs to the head, 100
    // already to the second clip.
    EXPECT_EQ(chain.head->ResolvePosition(99.9, nullptr), chain.head);
    EXPECT_EQ(chain.head->ResolvePosition(100, nullptr), chain.second);
    // The hint is just the place where the search starts; from the second clip it walks back to
    // the head.
    EXPECT_EQ(chain.head->ResolvePosition(0, chain.second), chain.head);
    QemLog::Capture capture;
    // 125 is the excluded end of the last clip. Walking on would come round to the starting clip,
    // and there the search gives up instead of circling.
    EXPECT_EQ(chain.head->ResolvePosition(125, nullptr), nullptr);
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ResolvePosition - !p->mSucc || p->mSucc == p_hint"));
    // Before the head the ring leads to the last clip, which does not join.
    EXPECT_EQ(chain.head->ResolvePosition(-1, nullptr), nullptr);
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ResolvePosition - p->mRt.clipIn < p->mPred->mRt.clipOut"));
    // A ring of one has no other clip to walk back to, so the search ends at once.
    std::unique_ptr<TestClip> single(NewClip(10, 1));
    ASSERT_TRUE(single->Append(nullptr, false));
    EXPECT_EQ(single->ResolvePosition(-1, nullptr), nullptr);
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ResolvePosition - !p->mPred || p->mPred == p_hint"));
}

TEST(Chain, ResolvePositionRefusesGapsAndOverlaps)
{
    // The head ends at 100. A start of 101 leaves a gap of one frame, and 99 makes the two clips
    // overlap by one.
    const struct {
        double secondIn;
        const char* line;
    } cases[] = {
        { 101, "OmekIo::ResolvePosition - p->mRt.clipOut < p->mSucc->mRt.clipIn" },
        { 99, "OmekIo::ResolvePosition - p->mRt.clipOut > p->mSucc->mRt.clipIn" },
    };
    for (const auto& c : cases) {
        TwoClips chain;
        chain.second->mRt.clipIn = c.secondIn;
        QemLog::Capture capture;
        // In the overlap case 100.5 lies inside the second clip's 99 to 125 and is refused all the
        // same: the seam is checked before the search moves across it.
        EXPECT_EQ(chain.head->ResolvePosition(100.5, nullptr), nullptr);
        EXPECT_TRUE(capture.Has(kSource + c.line)) << c.secondIn;
        // The same seam seen from the other side.
        capture.Clear();
        // Starting from the second clip, the way to 50 crosses the same seam backwards, and
        // exactly one message comes of it.
        EXPECT_EQ(chain.head->ResolvePosition(50, chain.second), nullptr);
        EXPECT_EQ(capture.OmekTexts().size(), 1u);
    }
}

TEST(Chain, JumpToStaysInsideTheInAndOutPoints)
{
    TwoClips chain;
    // What shows afterwards is a recorded request: the flag and the position stored in mRt.
    EXPECT_TRUE(chain.head->JumpTo(124.5));
    EXPECT_TRUE(chain.head->mRt.jumpRequested);
    EXPECT_TRUE(chain.head->mRt.position.valid);
    EXPECT_EQ(chain.head->mRt.position.position, 124.5);
    QemLog::Capture capture;
    // The out point is excluded, so 125 is refused although 124.5 was accepted.
    EXPECT_FALSE(chain.head->JumpTo(125));
    EXPECT_TRUE(capture.Has(kSource +
                            "OmekIo::JumpTo - !( mRt.inpoint <= framePosition && framePosition < mRt.outpoint )"));
}

TEST(Chain, AppendPrimaryClipRefusesForeignLinks)
{
    TwoClips chain;
    std::unique_ptr<TestClip> other(NewClip(1, 1));
    std::unique_ptr<TestClip> clip(NewClip(1, 1));
    // Forges a link out of the ring to a clip that a unique_ptr owns. It has to be undone before
    // the chain is destroyed.
    chain.second->mSucc = other.get();  // the tail already has another successor
    chain.head->mPred = chain.second;
    QemLog::Capture capture;
    EXPECT_FALSE(chain.head->AppendPrimaryClip(chain.second, clip.get()));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AppendPrimaryClip - pTail->mSucc && pTail->mSucc != this"));
    // The refusal comes before any linking, so the rejected clip stays free and its unique_ptr may
    // delete it.
    EXPECT_EQ(clip->mPred, nullptr);
    EXPECT_EQ(clip->mSucc, nullptr);
    EXPECT_EQ(chain.head->mPred, chain.second);
    // Closes the ring again, both for the calls below and for the destructor, which dissolves the
    // ring from the head.
    chain.second->mSucc = chain.head;

    EXPECT_FALSE(chain.head->AppendPrimaryClip(other.get(), clip.get()));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AppendPrimaryClip - mPred && mPred != pTail"));
    EXPECT_FALSE(chain.head->AppendPrimaryClip(nullptr, clip.get()));
    // Having nothing to append counts as success, even with the tail that was refused for a real
    // clip one line above.
    EXPECT_TRUE(chain.head->AppendPrimaryClip(nullptr, nullptr));
    EXPECT_FALSE(chain.head->AppendClip(nullptr, chain.second, nullptr));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AppendClip - invalid parameter(s)"));
    EXPECT_FALSE(chain.second->AppendSecondaryClip(nullptr));
}

TEST(Chain, ReplaceClipTakesPlaceLayersAndTimeline)
{
    TwoClips chain;
    TestClip* layer = NewClip(10, 1);
    ASSERT_TRUE(chain.head->Append(layer, true));
    // ReplaceClip takes the old clip out of the ring without deleting it, so the test has to own
    // it from here on.
    std::unique_ptr<TestClip> old(chain.second);
    TestClip* replacement = NewClip(1, 1);
    // Makes the old clip the current one, to show that this pointer moves to the replacement too.
    chain.head->mRt.pCurrent = old.get();
    ASSERT_TRUE(chain.head->ReplaceClip(old.get(), replacement, nullptr));
    EXPECT_EQ(chain.head->mSucc, replacement);
    // In a ring of two the replacement is both successor and predecessor of the head, so both
    // links must be changed.
    EXPECT_EQ(chain.head->mPred, replacement);
    EXPECT_EQ(replacement->mSecondary, layer);
    EXPECT_EQ(replacement->mRt.clipIn, 100);
    EXPECT_EQ(chain.head->mRt.pCurrent, replacement);
    // The layer now belongs to the replacement. The old clip must drop its link, as it is deleted
    // separately at the end of the test.
    EXPECT_EQ(old->mSecondary, nullptr);
    EXPECT_EQ(old->mSucc, nullptr);
    EXPECT_FALSE(chain.head->ReplaceClip(nullptr, replacement, nullptr));
    // Keeps the fixture from holding a pointer to the clip that is about to be deleted.
    chain.second = replacement;
}

TEST(Chain, AppendAudioBuildsItsOwnChains)
{
    std::unique_ptr<TestClip> clip(NewClip(100, 1));
    TestClip* audio = NewClip(48000, 1);
    audio->mHasAudio = true;
    audio->mHasVideo = false;
    QemLog::Capture capture;
    // The first audio clip becomes the stub, the start of an audio chain of its own beside the
    // video ring. Its options name no frequency, so 48000 is assumed and logged.
    ASSERT_TRUE(clip->AppendAudio(audio, false));
    EXPECT_EQ(clip->mpAudioStub, audio);
    EXPECT_EQ(audio->mAudio.mFrequency, 48000);
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AppendAudio - missing audio clip option 'frequency'"));

    TestClip* more = NewClip(48000, 1, "tloffset=0,tcoffset=0,frequency=44100");
    // A later audio clip is linked behind the stub instead of replacing it.
    ASSERT_TRUE(clip->AppendAudio(more, false));
    EXPECT_EQ(more->mAudio.mFrequency, 44100);
    EXPECT_EQ(audio->mSucc, more);

    // render=1 sends the clip to a separate chain with its own stub, although an audio chain
    // already exists.
    TestClip* render = NewClip(48000, 1, "render=1,frequency=48000,tloffset=0,tcoffset=0");
    ASSERT_TRUE(clip->AppendAudio(render, false));
    EXPECT_EQ(clip->mpRenderAudioStub, render);

    EXPECT_FALSE(TestClip().AppendAudio(nullptr, false));
}

TEST(Chain, EffectsAreAddedReplacedAndLinked)
{
    TestClip clip;
    QemLog::Capture capture;
    EXPECT_FALSE(clip.AddEffect(nullptr));
    OmekEffect invalid("nosuch", "", 10);
    // A refused effect is not taken over, so this one may live on the stack. The accepted ones
    // below come from new, because the clip takes charge of them.
    EXPECT_FALSE(clip.AddEffect(&invalid));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AddEffect - pEffect->IsValid() failed"));
    EXPECT_EQ(clip.LinkEffects(), nullptr);

    auto* first = new OmekEffect("volume", "vol=0", 10);
    auto* second = new OmekEffect("volume", "vol=-6", 10);
    ASSERT_TRUE(clip.AddEffect(first));
    ASSERT_TRUE(clip.AddEffect(second));
    EXPECT_EQ(first->GetNext(), second);

    // Counts as one more holder of the whole chain and gives its first effect, or null when there
    // is none, as above.
    OmekEffect* held = clip.LinkEffects();  // a renderer holds the chain
    ASSERT_EQ(held, first);
    auto* replacement = new OmekEffect("volume", "vol=-12", 10);
    // Replaces the whole chain, not just its first effect. The clip gives up its hold on the old
    // one, which the link taken above keeps alive.
    EXPECT_TRUE(clip.SetEffect(replacement));
    EXPECT_EQ(clip.mpEffect, replacement);
    EXPECT_TRUE(held->IsValid());  // still alive for its holder
    // Gives up the last hold: first, second and held must not be used after this line.
    held->Unlink();                // now the old chain goes
    // Null is a valid argument here and clears the chain, whereas AddEffect refuses it.
    EXPECT_TRUE(clip.SetEffect(nullptr));
    EXPECT_EQ(clip.mpEffect, nullptr);
}

}  // namespace
