// The AAF composition reader on files written by the test builder: the
// choice of the top mob, the indexes and lookups, the track walks and the
// flattening of the video layers.
#include "omek/avid/AAFComposition.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/aaf/AafBuilder.h"
#include "testing/aaf/KlvCheck.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

using aaftest::AafBuilder;
using aaftest::Kind;
using aaftest::MobId;
using Id = AafBuilder::Id;

namespace {

constexpr aafsdk::aafRational_t k25{25, 1};

// A master mob (id m) whose picture slot 1 and sound slot 2 resolve to file
// mobs with locators.
void AddMedia(AafBuilder& b, std::uint8_t m, const std::string& video, const std::string& audio)
{
    auto vfile = MobId(static_cast<std::uint8_t>(m + 100));
    auto afile = MobId(static_cast<std::uint8_t>(m + 150));
    b.SourceMob(vfile, b.PictureDescriptor(k25, 1920, 1080, 0, 0x01, 1235, {b.Locator(video)}));
    b.SourceMob(afile, b.SoundDescriptor({48000, 1}, {b.Locator(audio)}));
    b.MasterMob(MobId(m), {b.Slot(1, b.Sequence(Kind::Picture, {b.SourceClip(Kind::Picture, 1000, vfile, 1)})),
                           b.Slot(2, b.SourceClip(Kind::Sound, 1000, afile, 1))});
}

struct Opened {
    qemtest::TempDir dir;
    std::unique_ptr<AAF_Composition> reader = std::make_unique<AAF_Composition>();
    std::int32_t open = 0;
    std::int32_t build = 0;
};

std::unique_ptr<Opened> OpenBuilt(const AafBuilder& b, bool build = true)
{
    auto o = std::make_unique<Opened>();
    std::string path = o->dir.File("seq.aaf");
    EXPECT_TRUE(b.Write(path));
    o->open = o->reader->Open(aafsdk::AafWidenPath(path).c_str());
    if (o->open == 0 && build)
        o->build = o->reader->BuildTracks();
    if (o->open != 0 || o->build != 0)
        o->reader->Close();
    return o;
}

struct Seg {
    std::int64_t position, length, sourceStart;
    std::uint8_t source;  // last byte of the source mob ID (0: none)
    bool filler;
};

std::vector<Seg> Segments(const AAF_Track* t)
{
    std::vector<Seg> out;
    for (const auto& s : t->segments)
        out.push_back({s.position, s.length, s.sourceStart, s.sourceMobID.bytes[31], s.isFiller != 0});
    return out;
}

bool operator==(const Seg& a, const Seg& b)
{
    return a.position == b.position && a.length == b.length && a.sourceStart == b.sourceStart &&
           a.source == b.source && a.filler == b.filler;
}

std::ostream& operator<<(std::ostream& os, const Seg& s)
{
    return os << "{" << s.position << "," << s.length << "," << s.sourceStart << ",mob " << int(s.source)
              << (s.filler ? ",filler" : "") << "}";
}

Id Clip(AafBuilder& b, Kind k, std::int64_t len, std::uint8_t mob, std::int64_t start = 0)
{
    return b.SourceClip(k, len, MobId(mob), 1, start);
}

}  // namespace

TEST(AafComposition, ChoosesTheTopMob)
{
    struct Case {
        const char* name;
        std::function<void(AafBuilder&)> build;
        int mode;
        std::uint8_t topSource;  // source of the first video segment
    };
    const std::vector<Case> cases = {
        {"top level after master mobs and a sub-clip",
         [](AafBuilder& b) {
             AddMedia(b, 1, "/m/v1.mxf", "/m/a1.mxf");
             b.CompositionMob(MobId(50), {b.Slot(1, b.Sequence(Kind::Picture, {Clip(b, Kind::Picture, 10, 7)}))},
                              aaftest::kUsageSubClip);
             b.CompositionMob(MobId(51), {b.Slot(1, b.Sequence(Kind::Picture, {Clip(b, Kind::Picture, 10, 8)}))},
                              aaftest::kUsageTopLevel);
             b.CompositionMob(MobId(52), {b.Slot(1, b.Sequence(Kind::Picture, {Clip(b, Kind::Picture, 10, 9)}))},
                              aaftest::kUsageTopLevel);
         },
         1, 8},
        {"no top level: the first master mob",
         [](AafBuilder& b) {
             AddMedia(b, 3, "/m/v3.mxf", "/m/a3.mxf");
             AddMedia(b, 2, "/m/v2.mxf", "/m/a2.mxf");
             b.CompositionMob(MobId(50), {b.Slot(1, b.Sequence(Kind::Picture, {Clip(b, Kind::Picture, 10, 7)}))});
         },
         2, 103},
        {"the AAF dictionary's top-level label after its sub-clip and lower-level labels",
         [](AafBuilder& b) {
             AddMedia(b, 1, "/m/v1.mxf", "/m/a1.mxf");
             // 06 0E 2B 34 04 01 01 01 0D 01 01 02 01 01 cc 00: 05 sub-clip,
             // 08 lower level, 07 top level.
             for (std::uint8_t code : {0x05, 0x08, 0x07}) {
                 Id mob = b.CompositionMob(MobId(static_cast<std::uint8_t>(50 + code)),
                                           {b.Slot(1, b.Sequence(Kind::Picture, {Clip(b, Kind::Picture, 10, code)}))});
                 b.Set(mob, 0x4408,
                       {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x02, 0x01, 0x01, code, 0x00});
             }
         },
         1, 0x07},
        {"an unknown dictionary code is no top level",
         [](AafBuilder& b) {
             AddMedia(b, 1, "/m/v1.mxf", "/m/a1.mxf");
             Id mob = b.CompositionMob(MobId(50), {b.Slot(1, b.Sequence(Kind::Picture, {Clip(b, Kind::Picture, 10, 7)}))});
             b.Set(mob, 0x4408,
                   {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00});
         },
         2, 101},
        {"neither", [](AafBuilder& b) { b.SourceMob(MobId(9), b.SoundDescriptor({48000, 1}, {})); }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        c.build(b);
        auto o = OpenBuilt(b);
        ASSERT_EQ(o->open, 0);
        ASSERT_EQ(o->build, 0);
        EXPECT_EQ(o->reader->mode, c.mode);
        if (c.mode == 0) {
            EXPECT_EQ(o->reader->videoTrack, nullptr);
            continue;
        }
        ASSERT_NE(o->reader->videoTrack, nullptr);
        ASSERT_FALSE(o->reader->videoTrack->segments.empty());
        EXPECT_EQ(o->reader->videoTrack->segments[0].sourceMobID.bytes[31], c.topSource);
    }
}

TEST(AafComposition, IndexesAndLookups)
{
    AafBuilder b;
    // Fields 1440x540 count as a 1920x1080 frame.
    auto vfile = MobId(101), afile = MobId(102), bare = MobId(103);
    b.SourceMob(vfile, b.PictureDescriptor({30000, 1001}, 1440, 540, 1, 0x05, 1236, {b.Locator("/m/v.mxf")}));
    b.SourceMob(afile, b.SoundDescriptor({48000, 1}, {b.Locator("/m/\xC3\xA4.mxf")}));
    b.SourceMob(bare, b.PictureDescriptor(k25, 720, 576, 0, 0x01, 0, {}));
    // Master mob 1: its picture slot's sequence holds two clips (the first
    // one counts); master mob 2 (larger ID, made first) points at the bare mob.
    b.MasterMob(MobId(2), {b.Slot(1, b.SourceClip(Kind::Picture, 5, bare, 1))});
    b.MasterMob(MobId(1), {b.Slot(1, b.Sequence(Kind::Picture, {b.SourceClip(Kind::Picture, 5, vfile, 1),
                                                                b.SourceClip(Kind::Picture, 5, bare, 1)})),
                           b.Slot(2, b.Sequence(Kind::Sound, {b.SourceClip(Kind::Sound, 5, afile, 1)}))});
    auto o = OpenBuilt(b);
    ASSERT_EQ(o->open, 0);
    AAF_Composition& r = *o->reader;
    ASSERT_EQ(r.mode, 2);
    EXPECT_EQ(r.fileMobs.size(), 2u);  // the mob without a locator is left out
    EXPECT_EQ(r.videoInfo.width, 1920u);
    EXPECT_EQ(r.videoInfo.height, 1080u);
    EXPECT_EQ(r.videoInfo.resolutionID, 1236);
    EXPECT_EQ(r.videoInfo.sampleRate.numerator, 30000);
    EXPECT_EQ(r.audioInfo.sampleRate.numerator, 48000);
    // Mode 2: the smallest master mob ID serves, whatever the mob asked for.
    const wchar_t* path = r.GetMediaPath(MobId(77), 1);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::wstring(path), L"/m/v.mxf");
    ASSERT_NE(r.GetMediaPath(MobId(2), 2), nullptr);
    EXPECT_EQ(aafsdk::AafNarrowPath(r.GetMediaPath(MobId(2), 2)), "/m/\xC3\xA4.mxf");
    EXPECT_EQ(r.GetMediaPath(MobId(1), 9), nullptr);
    std::int32_t res = -5;
    EXPECT_FALSE(r.GetEssenceInfo(MobId(1), 9, nullptr, nullptr, nullptr, nullptr, &res));
    EXPECT_EQ(res, -5);
    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(r.GetEssenceInfo(MobId(1), 1, nullptr, &w, &h, nullptr, &res));
    EXPECT_EQ(res, 1236);
    EXPECT_EQ(w, 1920u);
}

TEST(AafComposition, OpenFailuresAndSharedLoad)
{
    int before = aafsdk::AAFLoadCount();
    {
        AAF_Composition a;
        AAF_Composition c;
        EXPECT_TRUE(a.sdkLoaded);
        EXPECT_TRUE(c.sdkLoaded);
        EXPECT_EQ(aafsdk::AAFLoadCount(), before + 2);
        EXPECT_EQ(a.Open(nullptr), kAafEFail);
    }
    EXPECT_EQ(aafsdk::AAFLoadCount(), before);

    qemtest::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t result;
    };
    AafBuilder good;
    AddMedia(good, 1, "/m/v.mxf", "/m/a.mxf");
    auto cut = good.Bytes();
    cut.resize(cut.size() - 7);
    const std::vector<Case> cases = {
        {"the structured-storage signature over no compound file", AafBuilder::StructuredStorage(),
         aafsdk::AAFRESULT_NOT_AAF_FILE},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!'},
         aafsdk::AAFRESULT_NOT_AAF_FILE},
        {"cut short", cut, aafsdk::AAFRESULT_NOT_AAF_FILE},
        {"missing", {}, aafsdk::AAFRESULT_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File(c.name);
        if (!c.bytes.empty()) {
            ASSERT_TRUE(qemtest::WriteFile(path, std::string(c.bytes.begin(), c.bytes.end())));
        }
        AAF_Composition r;
        EXPECT_EQ(r.Open(aafsdk::AafWidenPath(path).c_str()), c.result);
        r.Close();
        EXPECT_EQ(r.mode, 0);
    }
    // Two readers alive at once; destroying one leaves the other working.
    std::string path = dir.File("good.aaf");
    ASSERT_TRUE(good.Write(path));
    auto first = std::make_unique<AAF_Composition>();
    AAF_Composition second;
    ASSERT_EQ(first->Open(aafsdk::AafWidenPath(path).c_str()), 0);
    first.reset();
    EXPECT_EQ(second.Open(aafsdk::AafWidenPath(path).c_str()), 0);
    EXPECT_EQ(second.BuildTracks(), 0);
}

// The AAF is read through the I/O layer: a file the disk cannot read is a
// failed open with its reason, not a file cut short.
TEST(AafComposition, ARefusedReadFailsTheOpen)
{
    qemtest::TempDir dir;
    AafBuilder good;
    AddMedia(good, 1, "/m/v.mxf", "/m/a.mxf");
    const std::string path = dir.File("refused.aaf");
    ASSERT_TRUE(good.Write(path));
    qemtest::TransferFault fault(path, 200, false);
    AAF_Composition r;
    EXPECT_EQ(r.Open(aafsdk::AafWidenPath(path).c_str()), aafsdk::AAF_E_FAIL);
    EXPECT_GE(fault.Failed(), 1);
}

// Composition walks and flattening, one table: each case builds the
// picture (and sound) slots of a top-level composition and checks the
// flattened video track, or the build's result.
TEST(AafComposition, WalksAndFlattening)
{
    using Build = std::function<std::vector<Id>(AafBuilder&)>;
    struct Case {
        const char* name;
        Build slots;
        std::int32_t result;
        std::vector<Seg> video;
    };
    const Kind P = Kind::Picture, S = Kind::Sound;
    const std::vector<Case> cases = {
        {"A over B",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 100, 1)})),
                                    b.Slot(2, b.Sequence(P, {b.Filler(P, 50), Clip(b, P, 100, 2)}))};
         },
         0, {{0, 100, 0, 1, false}, {100, 50, 50, 2, false}}},
        {"filler over B",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {b.Filler(P, 100)})),
                                    b.Slot(2, b.Sequence(P, {b.Filler(P, 50), Clip(b, P, 100, 2)}))};
         },
         0, {{0, 100, 0, 0, true}, {100, 50, 50, 2, false}}},
        {"a scope reference with no layer below it is black for its length",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {b.Selector(P, 40, b.ScopeReference(P, 40),
                                                                        {Clip(b, P, 40, 1)})}))};
         },
         0, {{0, 40, 0, 0, true}}},
        {"a scope reference past the layers below: black where they end",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {b.ScopeReference(P, 30), Clip(b, P, 20, 1),
                                                             b.ScopeReference(P, 50)})),
                                    b.Slot(2, b.Sequence(P, {Clip(b, P, 60, 2, 100)}))};
         },
         0, {{0, 30, 100, 2, false}, {30, 20, 0, 1, false}, {50, 10, 150, 2, false}, {60, 40, 0, 0, true}}},
        {"scope-reference hole filled from below",
         [&](AafBuilder& b) {
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {Clip(b, P, 40, 1), b.ScopeReference(P, 20), Clip(b, P, 40, 3)})),
                 b.Slot(2, b.Sequence(P, {Clip(b, P, 100, 2)}))};
         },
         0, {{0, 40, 0, 1, false}, {40, 20, 40, 2, false}, {60, 40, 0, 3, false}}},
        {"segment at a covered end placed whole; zero length inside dropped",
         [&](AafBuilder& b) {
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {Clip(b, P, 50, 1)})),
                 b.Slot(2, b.Sequence(P, {b.Filler(P, 20), Clip(b, P, 0, 4), b.Filler(P, 30), Clip(b, P, 30, 2)}))};
         },
         0, {{0, 50, 0, 1, false}, {50, 30, 0, 2, false}}},
        {"split around a run",
         [&](AafBuilder& b) {
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {b.ScopeReference(P, 30), Clip(b, P, 20, 1), b.ScopeReference(P, 30)})),
                 b.Slot(2, b.Sequence(P, {Clip(b, P, 80, 2, 1000)}))};
         },
         0, {{0, 30, 1000, 2, false}, {30, 20, 0, 1, false}, {50, 30, 1050, 2, false}}},
        {"transition cut into its neighbours",
         [&](AafBuilder& b) {
             Id render = Clip(b, P, 10, 9, 0);
             return std::vector<Id>{b.Slot(
                 1, b.Sequence(P, {Clip(b, P, 50, 1), b.Transition(P, 10, b.Effect(P, 10, render)),
                                   Clip(b, P, 60, 2, 100)}))};
         },
         0, {{0, 40, 0, 1, false}, {40, 10, 0, 9, false}, {50, 50, 110, 2, false}}},
        {"transition first shrinks nothing",
         [&](AafBuilder& b) {
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {b.Transition(P, 10, AafBuilder::kNone), Clip(b, P, 60, 2)}))};
         },
         0, {{0, 10, 0, 0, false}, {10, 50, 10, 2, false}}},
        // A picture transition without rendering: the piece before plays up
        // to the cut point, the piece after from there.
        {"an unrendered picture transition is a cut at its cut point",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(
                 1, b.Sequence(P, {Clip(b, P, 50, 1), b.Transition(P, 10, b.Effect(P, 10, AafBuilder::kNone), 3),
                                   Clip(b, P, 60, 2, 100)}))};
         },
         0, {{0, 43, 0, 1, false}, {43, 57, 103, 2, false}}},
        {"an unrendered transition first: nothing up to its cut",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(
                 1, b.Sequence(P, {b.Transition(P, 10, b.Effect(P, 10, AafBuilder::kNone), 4), Clip(b, P, 60, 2)}))};
         },
         0, {{0, 4, 0, 0, true}, {4, 56, 4, 2, false}}},
        {"a cut point past the transition's end cuts at its end, one before its start at its start",
         [&](AafBuilder& b) {
             const Id early = b.Transition(P, 10, b.Effect(P, 10, AafBuilder::kNone));
             b.SetI64(early, 0x1802, -3);  // CutPoint
             return std::vector<Id>{b.Slot(
                 1, b.Sequence(P, {Clip(b, P, 50, 1), b.Transition(P, 10, b.Effect(P, 10, AafBuilder::kNone), 25),
                                   Clip(b, P, 60, 2), early, Clip(b, P, 30, 3)}))};
         },
         0, {{0, 50, 0, 1, false}, {50, 40, 10, 2, false}, {90, 30, 0, 3, false}}},
        {"a cut into a sequence inside the sequence, across its pieces",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(
                 1, b.Sequence(P, {b.Sequence(P, {Clip(b, P, 30, 1), Clip(b, P, 5, 2), Clip(b, P, 5, 3)}),
                                   b.Transition(P, 20, b.Effect(P, 20, AafBuilder::kNone), 8),
                                   b.Sequence(P, {Clip(b, P, 4, 4), Clip(b, P, 30, 5, 7)})}))};
         },
         0, {{0, 28, 0, 1, false}, {28, 26, 11, 5, false}}},
        {"a picture slot of one filler",
         [&](AafBuilder& b) { return std::vector<Id>{b.Slot(1, b.Filler(P, 40))}; },
         0, {{0, 40, 0, 0, true}}},
        {"video effect without rendering",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {b.Effect(P, 10, AafBuilder::kNone)}))};
         },
         kAafVideoRenderingMissing, {}},
        {"audio effect, one input",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 10, 1)})),
                                    b.Slot(2, b.Sequence(S, {b.Effect(S, 10, AafBuilder::kNone,
                                                                      {b.SourceClip(S, 10, MobId(5), 2, 7)})}))};
         },
         0, {{0, 10, 0, 1, false}}},
        {"audio effect, two inputs",
         [&](AafBuilder& b) {
             return std::vector<Id>{
                 b.Slot(2, b.Sequence(S, {b.Effect(S, 10, AafBuilder::kNone, {Clip(b, S, 10, 5), Clip(b, S, 10, 6)})}))};
         },
         kAafAudioTrackEffectError, {}},
        {"sound slot before the pictures: only pictures are layers",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(1, b.Sequence(S, {Clip(b, S, 100, 5)})),
                                    b.Slot(2, b.Sequence(P, {Clip(b, P, 100, 1)})),
                                    b.Slot(3, b.Sequence(P, {Clip(b, P, 150, 2)}))};
         },
         0, {{0, 100, 0, 1, false}, {100, 50, 100, 2, false}}},
        {"nested scope: the last layer on top",
         [&](AafBuilder& b) {
             Id low = b.Sequence(P, {Clip(b, P, 100, 2)});
             Id top = b.Sequence(P, {Clip(b, P, 30, 1), b.ScopeReference(P, 70)});
             return std::vector<Id>{b.Slot(1, b.NestedScope(P, 100, {low, top}))};
         },
         0, {{0, 30, 0, 1, false}, {30, 70, 30, 2, false}}},
        // Track numbers are made of slot IDs: at the ends of their range
        // they wrap around.
        {"slot IDs at the ends of their range",
         [&](AafBuilder& b) {
             return std::vector<Id>{
                 b.Slot(INT32_MIN, b.Sequence(P, {Clip(b, P, 10, 1)})),
                 b.Slot(INT32_MAX, b.NestedScope(P, 10, {b.Sequence(P, {Clip(b, P, 10, 2)}),
                                                         b.Sequence(P, {Clip(b, P, 10, 3)})}))};
         },
         0, {{0, 10, 0, 3, false}}},
        {"nested-scope layer that is no sequence",
         [&](AafBuilder& b) { return std::vector<Id>{b.Slot(1, b.NestedScope(P, 10, {Clip(b, P, 10, 1)}))}; },
         kAafToolkitError, {}},
        // Lengths and positions that cannot be placed refuse the composition.
        {"a negative length: clips 5, -5, 5",
         [&](AafBuilder& b) {
             Id back = Clip(b, P, 0, 2);
             b.SetI64(back, 0x0202, -5);  // Length
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 5, 1), back, Clip(b, P, 5, 3)}, 5))};
         },
         kAafToolkitError, {}},
        {"a negative length: a sound filler",
         [&](AafBuilder& b) {
             Id back = b.Filler(S, 0);
             b.SetI64(back, 0x0202, -3);  // Length
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 10, 1)})),
                                    b.Slot(2, b.Sequence(S, {Clip(b, S, 10, 5), back}, 7))};
         },
         kAafToolkitError, {}},
        {"a negative slot length: the sequence's",
         [&](AafBuilder& b) {
             Id sequence = b.Sequence(P, {Clip(b, P, 5, 1)});
             b.SetI64(sequence, 0x0202, -8);  // Length
             return std::vector<Id>{b.Slot(1, sequence)};
         },
         kAafToolkitError, {}},
        {"an end past the largest frame number: a clip behind the longest one",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, INT64_MAX, 1), Clip(b, P, 5, 2)}, 0))};
         },
         kAafToolkitError, {}},
        {"an end past the largest frame number: a source start near it",
         [&](AafBuilder& b) { return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 5, 1, INT64_MAX - 2)}))}; },
         kAafToolkitError, {}},
        {"a transition longer than the segment before it: 10 after 5",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(
                 1, b.Sequence(P, {Clip(b, P, 5, 1), b.Transition(P, 10, AafBuilder::kNone), Clip(b, P, 60, 2)}))};
         },
         kAafToolkitError, {}},
        {"a transition longer than the segment after it: 10 before 6",
         [&](AafBuilder& b) {
             return std::vector<Id>{b.Slot(
                 1, b.Sequence(P, {Clip(b, P, 50, 1), b.Transition(P, 10, AafBuilder::kNone), Clip(b, P, 6, 2)}))};
         },
         kAafToolkitError, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        auto slots = c.slots(b);
        b.CompositionMob(MobId(60), slots, aaftest::kUsageTopLevel);
        QemLog::Capture log;
        auto o = OpenBuilt(b);
        // A refused length or position is logged with its reason, the
        // case's name up to its colon.
        const std::string name = c.name;
        if (c.result == kAafToolkitError && name.find(':') != std::string::npos) {
            EXPECT_TRUE(log.HasPart(name.substr(0, name.find(':')) + " in slot "));
            EXPECT_TRUE(log.HasPart(": the composition is refused"));
        }
        ASSERT_EQ(o->open, 0);
        ASSERT_EQ(o->build, c.result);
        if (c.result != 0)
            continue;
        ASSERT_NE(o->reader->videoTrack, nullptr);
        EXPECT_EQ(Segments(o->reader->videoTrack.get()), c.video);
    }
}

TEST(AafComposition, TracksTimecodeAndEffectInput)
{
    AafBuilder b;
    const Kind P = Kind::Picture, S = Kind::Sound;
    b.CompositionMob(
        MobId(60),
        {b.Slot(1, b.Timecode(90000), 2), b.Slot(2, b.Sequence(P, {Clip(b, P, 10, 1)})),
         b.Slot(3, b.Sequence(S, {b.Effect(S, 10, AafBuilder::kNone, {b.SourceClip(S, 10, MobId(5), 2, 7)})})),
         b.Slot(4, b.Sequence(S, {Clip(b, S, 10, 6)})), b.Slot(9, b.Timecode(3600), 1), b.Slot(10, b.Timecode(7), 1)},
        aaftest::kUsageTopLevel);
    auto o = OpenBuilt(b);
    ASSERT_EQ(o->build, 0);
    AAF_Composition& r = *o->reader;
    EXPECT_EQ(r.StartTimecode(), 3600);  // the first timecode slot of physical track 1
    ASSERT_EQ(r.trackList->Count(), 2u);  // the one video track left the list
    const AAF_Track* a1 = r.trackList->At(0);
    EXPECT_TRUE(a1->isAudio);
    EXPECT_EQ(a1->number, 1);
    EXPECT_EQ(r.trackList->At(1)->number, 2);
    ASSERT_EQ(a1->segments.size(), 1u);
    EXPECT_TRUE(a1->segments[0].isEffectInput);
    EXPECT_EQ(a1->segments[0].sourceSlotID, 2);
    EXPECT_EQ(a1->segments[0].sourceStart, 7);
    EXPECT_EQ(r.videoTrack->number, 0);
    EXPECT_EQ(r.videoTrack->segments[0].slotNumber, 2);
}

TEST(AafComposition, MasterMobMode)
{
    AafBuilder b;
    auto vfile = MobId(101), afile = MobId(102);
    b.SourceMob(vfile, b.PictureDescriptor(k25, 1920, 1080, 0, 0x01, 0, {b.Locator("/m/v.mxf")}));
    b.SourceMob(afile, b.SoundDescriptor({48000, 1}, {b.Locator("/m/a.mxf")}));
    b.MasterMob(MobId(1), {b.Slot(3, b.Sequence(Kind::Sound, {b.SourceClip(Kind::Sound, 0, afile, 1),
                                                              b.SourceClip(Kind::Sound, 75, afile, 1)}),
                                  2),
                           b.Slot(1, b.SourceClip(Kind::Picture, 75, vfile, 1), 1),
                           b.Slot(7, b.SourceClip(Kind::Picture, 75, vfile, 1), 5, false)});
    auto o = OpenBuilt(b);
    ASSERT_EQ(o->build, 0);
    AAF_Composition& r = *o->reader;
    EXPECT_EQ(r.mode, 2);
    EXPECT_EQ(r.trackList->length, 0);
    ASSERT_EQ(r.trackList->Count(), 1u);
    EXPECT_TRUE(r.trackList->At(0)->isAudio);
    EXPECT_EQ(r.trackList->At(0)->number, 2);
    EXPECT_EQ(r.trackList->At(0)->segments[0].sourceMobID, afile);
    EXPECT_EQ(r.trackList->At(0)->segments[0].length, 75);
    ASSERT_NE(r.videoTrack, nullptr);
    EXPECT_EQ(r.videoTrack->segments[0].sourceMobID, vfile);
    EXPECT_EQ(r.videoTrack->segments[0].sourceSlotID, 1);

    // A failing component of a master slot's sequence moves the walk on to
    // the next one: a clip whose mob is not in the file, a component
    // without a length; the slot plays the clip behind them. When the last
    // component fails, the build fails with its result.
    {
        AafBuilder m;
        auto v = MobId(101);
        m.SourceMob(v, m.PictureDescriptor(k25, 1920, 1080, 0, 0x01, 0, {m.Locator("/m/v.mxf")}));
        Id noLength = m.SourceClip(Kind::Picture, 10, v, 1);
        m.Remove(noLength, 0x0202);
        m.MasterMob(MobId(1), {m.Slot(1, m.Sequence(Kind::Picture, {m.SourceClip(Kind::Picture, 10, MobId(99), 1),
                                                                    noLength, m.SourceClip(Kind::Picture, 40, v, 1)},
                                                     50),
                                      1)});
        auto w = OpenBuilt(m);
        ASSERT_EQ(w->build, 0);
        ASSERT_NE(w->reader->videoTrack, nullptr);
        ASSERT_EQ(w->reader->videoTrack->segments.size(), 1u);
        EXPECT_EQ(w->reader->videoTrack->segments[0].sourceMobID, v);
        EXPECT_EQ(w->reader->videoTrack->segments[0].length, 40);

        AafBuilder last;
        last.MasterMob(MobId(1), {last.Slot(1, last.Sequence(Kind::Picture,
                                                             {last.SourceClip(Kind::Picture, 10, MobId(99), 1)}),
                                            1)});
        EXPECT_EQ(OpenBuilt(last)->build, aafsdk::AAFRESULT_MOB_NOT_FOUND);
    }

    // Without a picture slot the build fails.
    AafBuilder sound;
    sound.MasterMob(MobId(1), {sound.Slot(1, sound.SourceClip(Kind::Sound, 5, MobId(1), 1))});
    auto s = OpenBuilt(sound);
    EXPECT_EQ(s->build, kAafToolkitError);
}

// The builder's files follow the standard key layout: ffprobe's MXF reader
// knows every set of a master clip but the locators, which it does not
// read; and data kinds of older files (the legacy picture and sound AUIDs)
// are read as picture and sound.
TEST(AafComposition, StandardLayoutAndLegacyDataKinds)
{
    qemtest::TempDir dir;
    AafBuilder b;
    auto vfile = MobId(101), afile = MobId(102);
    b.SourceMob(vfile, b.PictureDescriptor(k25, 1920, 1080, 0, 0x01, 1237, {b.Locator("/m/v.mxf")}));
    b.SourceMob(afile, b.SoundDescriptor({48000, 1}, {b.Locator("/m/a.mxf")}));
    b.MasterMob(MobId(1), {b.Slot(1, b.Sequence(Kind::LegacyPicture, {b.SourceClip(Kind::LegacyPicture, 75, vfile, 1)}), 1),
                           b.Slot(2, b.Sequence(Kind::LegacySound, {b.SourceClip(Kind::LegacySound, 75, afile, 1)}), 1)});
    const std::string path = dir.File("legacy.aaf");
    ASSERT_TRUE(b.Write(path));
    EXPECT_EQ(aaftest::FfprobeDarkKeys(path),
              std::vector<std::string>(2, "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.32.00"));
    std::vector<aaftest::KlvSet> sets;
    std::string error;
    ASSERT_TRUE(aaftest::ReadSets(qemtest::ReadFile(path), &sets, &error)) << error;
    EXPECT_TRUE(aaftest::DanglingReferences(sets).empty());

    auto o = OpenBuilt(b);
    ASSERT_EQ(o->build, 0);
    EXPECT_EQ(o->reader->mode, 2);
    ASSERT_NE(o->reader->videoTrack, nullptr);
    EXPECT_EQ(o->reader->videoTrack->segments[0].sourceMobID, vfile);
    ASSERT_EQ(o->reader->trackList->Count(), 1u);
    EXPECT_TRUE(o->reader->trackList->At(0)->isAudio);
    EXPECT_EQ(o->reader->trackList->At(0)->segments[0].sourceMobID, afile);
}

// The header metadata of an MXF file is the same object model in the same
// KLV encoding: an OP-Atom file that ffmpeg writes opens, its material
// package taken as the master mob, whose picture slot plays the file
// package (which has no locator: its essence is inside the file).
TEST(AafComposition, OpensTheHeaderMetadataFfmpegWrites)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("opatom.mxf");
    aaftest::CommandOutput("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 "
                           "-frames:v 3 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f mxf_opatom '" + path + "'");
    AAF_Composition r;
    ASSERT_EQ(r.Open(aafsdk::AafWidenPath(path).c_str()), 0);
    ASSERT_EQ(r.BuildTracks(), 0);
    EXPECT_EQ(r.mode, 2);
    ASSERT_NE(r.videoTrack, nullptr);
    ASSERT_EQ(r.videoTrack->segments.size(), 1u);
    EXPECT_EQ(r.videoTrack->segments[0].length, 3);
    // The file package's UMID.
    EXPECT_EQ(r.videoTrack->segments[0].sourceMobID.bytes[0], 0x06);
    EXPECT_EQ(r.videoTrack->segments[0].sourceMobID.bytes[1], 0x0A);
    EXPECT_EQ(r.GetMediaPath(r.videoTrack->segments[0].sourceMobID, r.videoTrack->segments[0].sourceSlotID), nullptr);
}

// The builder's files name every local tag of every set in their primer,
// with the labels of the AAF object model (the scope reference's
// relative scope and slot under their own tags 0E01 and 0E02), as an AAF
// file in the KLV encoding must; the composition reader opens them.
TEST(AafComposition, BuiltFilesNameEveryTagInTheirPrimer)
{
    AafBuilder b;
    const Kind P = Kind::Picture;
    AddMedia(b, 1, "v1.mxf", "a1.mxf");
    const Id effect = b.Effect(P, 10, b.SourceClip(P, 10, MobId(1), 1), {Clip(b, P, 10, 1)});
    const Id layers = b.NestedScope(P, 20, {Clip(b, P, 20, 1), b.ScopeReference(P, 20)});
    b.CompositionMob(MobId(9),
                     {b.Slot(1, b.Sequence(P, {Clip(b, P, 30, 1), b.Transition(P, 10, b.Effect(P, 10, AafBuilder::kNone)),
                                               effect, layers, b.Filler(P, 5)})),
                      b.Slot(3, b.Timecode(90000, 75))},
                     aaftest::kUsageTopLevel);
    qemtest::TempDir dir;
    const std::string path = dir.File("built.aaf");
    ASSERT_TRUE(b.Write(path));

    aaftest::KlvFile file;
    std::string error;
    ASSERT_TRUE(aaftest::ReadFile(qemtest::ReadFile(path), &file, &error)) << error;
    ASSERT_GE(file.keys.size(), 3u);
    EXPECT_EQ(file.keys[1], "060e2b34020501010d01020101050100");  // the primer pack
    std::set<std::uint16_t> used;
    for (const auto& s : file.sets)
        for (const auto& p : s.props) {
            used.insert(p.first);
            EXPECT_TRUE(file.primer.count(p.first)) << std::hex << "class " << int(s.cls) << " tag " << p.first;
        }
    const struct {
        std::uint16_t tag;
        const char* label;
    } items[] = {{0x0E01, "060e2b34010101020601010303000000"}, {0x0E02, "060e2b34010101020601010304000000"},
                 {0x1802, "060e2b34010101020702010301060000"}, {0x4408, "060e2b34010101070501010800000000"},
                 {0x4001, "060e2b34010101010102010101000000"}, {0xFFFF, "a024006094eb75cbce2aca4d51ab11d3"}};
    for (const auto& item : items) {
        EXPECT_TRUE(used.count(item.tag)) << std::hex << item.tag;
        EXPECT_EQ(file.primer[item.tag], item.label) << std::hex << item.tag;
    }

    AAF_Composition reader;
    EXPECT_EQ(reader.Open(aafsdk::AafWidenPath(path).c_str()), 0);
    reader.Close();
}

// What editors write beside the picture, sound and timecode, laid out from
// the AAF object model: each composition reads to the segments the
// walk gives (a slot of another kind passed over before its segment is
// asked for, a component of a kind the walk does not name taken as no
// source and no flag, a Selector as the segment it selects, an essence
// group of a master mob as its first choice, a class the file defines as
// the class it derives from), or is refused with its result and a line
// that names the class, the slot and the component.
TEST(AafComposition, EditorsCompositions)
{
    const Kind P = Kind::Picture, S = Kind::Sound, T = Kind::Timecode;
    using Build = std::function<void(AafBuilder&)>;
    struct Case {
        const char* name;
        Build make;  // the file (with the media of master mob 1)
        std::int32_t open, build;
        std::vector<Seg> video;
        std::vector<std::string> log;  // parts of the lines the refusal logs
        std::int64_t timecode = 0;
    };
    // A top-level composition of these slots.
    const auto top = [](AafBuilder& b, std::vector<Id> slots) {
        b.CompositionMob(MobId(60), slots, aaftest::kUsageTopLevel);
    };
    const auto picture = [](AafBuilder& b, std::vector<Id> components) {
        return b.Slot(1, b.Sequence(Kind::Picture, components), 1);
    };
    // A private class of the file's own (a label outside the AAF classes).
    const std::vector<std::uint8_t> privateClip = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01,
                                                   0x0E, 0x7F, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00};
    const std::vector<std::uint8_t> privateGap = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01,
                                                  0x0E, 0x7F, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00};
    const std::vector<std::uint8_t> privateGap2 = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01,
                                                   0x0E, 0x7F, 0x01, 0x01, 0x01, 0x01, 0x03, 0x00};
    const std::vector<Case> cases = {
        {"a Pulldown timecode slot and a picture slot of a Pulldown beside the picture",
         [&](AafBuilder& b) {
             top(b, {picture(b, {Clip(b, P, 10, 1)}), b.Slot(2, b.Pulldown(T, 10, b.Timecode(90000, 10)), 1),
                     b.Slot(3, b.Timecode(1000, 10), 2), b.Slot(4, b.Pulldown(P, 10, Clip(b, P, 10, 1)), 2)});
         },
         0, 0, {{0, 10, 0, 1, false}}, {}, 1000},
        {"an EdgeCode slot",
         [&](AafBuilder& b) { top(b, {b.Slot(1, b.EdgeCode(10, 123456), 1), picture(b, {Clip(b, P, 10, 1)})}); },
         0, 0, {{0, 10, 0, 1, false}}, {}, 0},
        {"DescriptiveMarker and CommentMarker slots beside the picture",
         [&](AafBuilder& b) {
             const Kind D = Kind::DescriptiveMetadata;
             top(b, {picture(b, {Clip(b, P, 10, 1)}),
                     b.EventSlot(1000, b.Sequence(D, {b.Marker(0x41, D, 5, "descriptive"),
                                                      b.Marker(0x08, D, 7, "comment")})),
                     b.Slot(2, b.Timecode(3600, 10), 1)});
         },
         0, 0, {{0, 10, 0, 1, false}}, {}, 3600},
        {"a Selector in the sequence gives its selected segment",
         [&](AafBuilder& b) {
             top(b, {picture(b, {Clip(b, P, 10, 1), b.Selector(P, 20, Clip(b, P, 20, 2, 7), {Clip(b, P, 20, 3)}),
                                 b.Selector(P, 5, b.Selector(P, 5, Clip(b, P, 5, 4, 3))), Clip(b, P, 5, 1)})});
         },
         0, 0, {{0, 10, 0, 1, false}, {10, 20, 7, 2, false}, {30, 5, 3, 4, false}, {35, 5, 0, 1, false}}, {}, 0},
        {"a Selector as the slot's segment gives its selected sequence",
         [&](AafBuilder& b) {
             top(b, {b.Slot(1, b.Selector(P, 10, b.Sequence(P, {Clip(b, P, 10, 2)}), {b.Filler(P, 10)}), 1)});
         },
         0, 0, {{0, 10, 0, 2, false}}, {}, 0},
        {"an EssenceGroup in the composition's sequence: no source, no flag",
         [&](AafBuilder& b) {
             top(b, {picture(b, {Clip(b, P, 10, 1), b.EssenceGroup(P, 4, {Clip(b, P, 4, 2)}), Clip(b, P, 3, 1)})});
         },
         0, 0, {{0, 10, 0, 1, false}, {10, 4, 0, 0, false}, {14, 3, 0, 1, false}}, {}, 0},
        {"a class the file defines: a source clip, a gap of a gap, by definition and by label",
         [&](AafBuilder& b) {
             const Id clipDef = b.DefineClass(AafBuilder::ClassLabel(0x11), "SourceClip", AafBuilder::kNone);
             b.DefineClass(privateClip, "ACME clip", clipDef);
             const Id gapDef = b.DefineClass(privateGap, "ACME gap", AafBuilder::kNone, AafBuilder::ClassLabel(0x09));
             b.DefineClass(privateGap2, "ACME gap of a gap", gapDef);
             const Id own = b.ObjectOfClass(privateClip);
             b.Set(own, 0x0201, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x01, 0x00,
                                 0x00, 0x00});
             b.SetI64(own, 0x0202, 6);
             const auto source = MobId(2);
             b.Set(own, 0x1101, std::vector<std::uint8_t>(source.bytes, source.bytes + 32));
             b.SetU32(own, 0x1102, 1);
             b.SetI64(own, 0x1201, 9);
             const Id gap = b.ObjectOfClass(privateGap2);
             b.Set(gap, 0x0201, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x01, 0x00,
                                 0x00, 0x00});
             b.SetI64(gap, 0x0202, 4);
             top(b, {picture(b, {Clip(b, P, 10, 1), own, gap})});
         },
         0, 0, {{0, 10, 0, 1, false}, {10, 6, 9, 2, false}, {16, 4, 0, 0, true}}, {}, 0},
        {"a class neither the AAF object model nor the file defines is refused with its class and place",
         [&](AafBuilder& b) {
             const Id odd = b.ObjectOfClass(privateClip);
             b.SetI64(odd, 0x0202, 6);
             top(b, {picture(b, {Clip(b, P, 10, 1), odd})});
         },
         0, kAafToolkitError, {},
         {"property 1001 element 1 of a Sequence names a class 060e2b3402530101",
          "which is no Component", "IAAFSequence::GetComponentAt failed in slot 1, component 1 (a Sequence"}},
        {"a video effect without rendering is refused with its class and place",
         [&](AafBuilder& b) {
             top(b, {b.Slot(1, b.Timecode(1, 10)), picture(b, {Clip(b, P, 10, 1), b.Effect(P, 5, AafBuilder::kNone)})});
         },
         0, kAafVideoRenderingMissing, {},
         {"BuildTracks - failed with 0x88000004: a video effect has no rendering in slot 1, component 1 (a "
          "OperationGroup, the effect that names no operation has 0 inputs, result 0x88000004): the composition is "
          "refused"}},
        {"a sequence inside an effect inside itself (a loop of references) is refused with its place",
         [&](AafBuilder& b) {
             const Id clip = Clip(b, P, 10, 1);
             const Id sequence = b.Sequence(P, {clip});
             const Id effect = b.Effect(P, 10, AafBuilder::kNone, {sequence});
             b.SetRefs(sequence, 0x1001, {clip, effect});  // Components
             top(b, {b.Slot(1, sequence, 1)});
         },
         0, kAafToolkitError, {},
         {"a sequence inside a sequence or an effect is met a second time in slot 1, component 1 (a Sequence"}},
        {"an audio effect of two inputs is refused with its class and place",
         [&](AafBuilder& b) {
             top(b, {picture(b, {Clip(b, P, 10, 1)}),
                     b.Slot(2, b.Sequence(S, {b.Effect(S, 10, AafBuilder::kNone,
                                                       {Clip(b, S, 10, 1), Clip(b, S, 10, 1)})}))});
         },
         0, kAafAudioTrackEffectError, {},
         {"an audio effect without rendering has 2 inputs in slot 2, component 0 (a OperationGroup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        AddMedia(b, 1, "/m/v1.mxf", "/m/a1.mxf");
        c.make(b);
        QemLog::Capture log;
        auto o = OpenBuilt(b);
        EXPECT_EQ(o->open, c.open);
        EXPECT_EQ(o->build, c.build);
        for (const std::string& part : c.log)
            EXPECT_TRUE(log.HasPart(part)) << part;

        if (c.build != 0 || o->open != 0)
            continue;
        ASSERT_NE(o->reader->videoTrack, nullptr);
        EXPECT_EQ(Segments(o->reader->videoTrack.get()), c.video);
        EXPECT_EQ(o->reader->StartTimecode(), c.timecode);
    }
}

// Master mobs with slots of other kinds (an edge code, a pulldown) and
// media in several forms: at open the essence group's first choice is the
// slot's media; in master-mob mode each picture or sound slot is a track
// of its first choice.
TEST(AafComposition, MasterMobsOfEditors)
{
    AafBuilder b;
    const Kind P = Kind::Picture, S = Kind::Sound;
    auto proxy = MobId(101), full = MobId(102), afile = MobId(103);
    b.SourceMob(proxy, b.PictureDescriptor(k25, 1920, 1080, 0, 0x01, 1237, {b.Locator("/m/proxy.mxf")}));
    b.SourceMob(full, b.PictureDescriptor(k25, 1920, 1080, 0, 0x01, 1235, {b.Locator("/m/full.mxf")}));
    b.SourceMob(afile, b.SoundDescriptor({48000, 1}, {b.Locator("/m/a.mxf")}));
    const Id group = b.EssenceGroup(P, 50, {b.SourceClip(P, 50, proxy, 1), b.SourceClip(P, 50, full, 1)});
    b.MasterMob(MobId(1), {b.Slot(1, group, 1),
                           b.Slot(2, b.EdgeCode(50, 99)),
                           b.Slot(3, b.Pulldown(Kind::Timecode, 50, b.Timecode(90000, 50))),
                           b.Slot(4, b.Sequence(S, {b.EssenceGroup(S, 50, {b.SourceClip(S, 50, afile, 1)})}), 1)});
    auto o = OpenBuilt(b);
    ASSERT_EQ(o->open, 0);
    ASSERT_EQ(o->build, 0);
    AAF_Composition& r = *o->reader;
    ASSERT_EQ(r.mode, 2);
    ASSERT_NE(r.GetMediaPath(MobId(1), 1), nullptr);
    EXPECT_EQ(std::wstring(r.GetMediaPath(MobId(1), 1)), L"/m/proxy.mxf");
    ASSERT_NE(r.GetMediaPath(MobId(1), 4), nullptr);
    EXPECT_EQ(std::wstring(r.GetMediaPath(MobId(1), 4)), L"/m/a.mxf");
    ASSERT_NE(r.videoTrack, nullptr);
    ASSERT_EQ(r.videoTrack->segments.size(), 1u);
    EXPECT_EQ(r.videoTrack->segments[0].sourceMobID, proxy);
    EXPECT_EQ(r.videoTrack->segments[0].length, 50);
    ASSERT_EQ(r.trackList->Count(), 1u);
    EXPECT_TRUE(r.trackList->At(0)->isAudio);
    EXPECT_EQ(r.trackList->At(0)->segments.at(0).sourceMobID, afile);
}

// Sub-clips of compositions that name compositions many times over
// multiply their pieces (64 clips, 64 times over, three times: 16 million
// pieces, some 1.6 GB): the composition is refused with the reason once
// the sub-clips of the build give more than 262,144 pieces, before they
// fill the memory.
TEST(AafComposition, SubClipsThatMultiplyTheirPiecesAreRefused)
{
    AafBuilder b;
    const Kind P = Kind::Picture;
    AddMedia(b, 1, "/m/v1.mxf", "/m/a1.mxf");
    std::uint8_t below = 1;  // the master mob
    std::int64_t length = 2;
    for (std::uint8_t level = 0; level < 4; ++level) {
        std::vector<Id> clips;
        for (int i = 0; i < 64; ++i)
            clips.push_back(b.SourceClip(P, length, MobId(below), 1, 0));
        below = static_cast<std::uint8_t>(70 + level);
        b.CompositionMob(MobId(below), {b.Slot(1, b.Sequence(P, clips))}, aaftest::kUsageSubClip);
        length *= 64;
    }
    b.CompositionMob(MobId(60), {b.Slot(1, b.Sequence(P, {b.SourceClip(P, length, MobId(below), 1, 0)}))},
                     aaftest::kUsageTopLevel);
    QemLog::Capture log;
    auto o = OpenBuilt(b);
    ASSERT_EQ(o->open, 0);
    EXPECT_EQ(o->build, kAafToolkitError);
    EXPECT_TRUE(log.HasPart("its sub-clips give more than 262144 pieces together in slot 1"));
}
