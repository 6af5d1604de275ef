// Sequences laid out as editors export them, opened as the sequence clip
// opens them (the composition wrapper, then the timeline): sound slots
// under a slot-wide pan effect, an effect over a nested sequence, sub-clips
// that name compositions (over several pieces of them), a muted clip (a
// Selector whose selection is a scope reference), picture dissolves and
// fades without rendering, sequences inside sequences, slots of one clip
// and pieces whose media cannot be found. Each opens with the pieces an
// editor plays (media, source in, position, length), a transition without
// rendering as a cut at its cut point; a piece that cannot play is a gap of
// its length, said once in the log.
#include "omek/avid/AAFSegment.h"
#include "omek/avid/AAFTimeline.h"
#include "omek/avid/AAFTimeline2OmekClipList.h"
#include "omek/image/OmekBlack.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/aaf/AafBuilder.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using aaftest::AafBuilder;
using aaftest::Kind;
using aaftest::MobId;
using Id = AafBuilder::Id;

namespace {

const Kind P = Kind::Picture, S = Kind::Sound;

// Operations of the AAF dictionary, their AUIDs as they read.
const std::vector<std::uint8_t> kAudioPan = {0x9D, 0x2E, 0xA8, 0x93, 0x09, 0x68, 0x11, 0xD3,
                                             0x8A, 0x38, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2};
const std::vector<std::uint8_t> kAudioGain = {0x9D, 0x2E, 0xA8, 0x94, 0x09, 0x68, 0x11, 0xD3,
                                              0x8A, 0x38, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2};
const std::vector<std::uint8_t> kSpeedControl = {0x9D, 0x2E, 0xA8, 0x90, 0x09, 0x68, 0x11, 0xD3,
                                                 0x8A, 0x38, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2};
// The AAF dictionary's picture dissolve and fade to black.
const std::vector<std::uint8_t> kVideoDissolve = {0x0C, 0x3B, 0xEA, 0x40, 0xFC, 0x05, 0x11, 0xD2,
                                                  0x8A, 0x29, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2};
const std::vector<std::uint8_t> kVideoFadeToBlack = {0x0C, 0x3B, 0xEA, 0x43, 0xFC, 0x05, 0x11, 0xD2,
                                                     0x8A, 0x29, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2};
// An editor's own operation (a nested track's submaster).
const std::vector<std::uint8_t> kSubmaster = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x11, 0xD3,
                                              0x8A, 0x38, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2};

// Master mob m of 1000 frames: slot 1 plays /m/<name>.V.mxf, slots 2 and 3
// the sound files /m/<name>.A1.mxf and /m/<name>.A2.mxf.
void Media(AafBuilder& b, std::uint8_t m, const std::string& name)
{
    const auto v = MobId(static_cast<std::uint8_t>(m + 100)), a1 = MobId(static_cast<std::uint8_t>(m + 150)),
               a2 = MobId(static_cast<std::uint8_t>(m + 200));
    b.SourceMob(v, b.PictureDescriptor({25, 1}, 1920, 1080, 0, 0x01, 1235, {b.Locator("/m/" + name + ".V.mxf")}));
    b.SourceMob(a1, b.SoundDescriptor({48000, 1}, {b.Locator("/m/" + name + ".A1.mxf")}));
    b.SourceMob(a2, b.SoundDescriptor({48000, 1}, {b.Locator("/m/" + name + ".A2.mxf")}));
    b.MasterMob(MobId(m), {b.Slot(1, b.SourceClip(P, 1000, v, 1), 1), b.Slot(2, b.SourceClip(S, 1000, a1, 1), 1),
                           b.Slot(3, b.SourceClip(S, 1000, a2, 1), 2)});
}

// A clip of mob m's slot.
Id Clip(AafBuilder& b, Kind k, std::int64_t length, std::uint8_t m, std::int32_t slot, std::int64_t start)
{
    return b.SourceClip(k, length, MobId(m), slot, start);
}

// One piece as an editor lists it; an empty path is a gap (black or
// silence).
struct Piece {
    std::string path;
    std::int64_t start, position, length;
};

bool operator==(const Piece& a, const Piece& b)
{
    return a.path == b.path && a.start == b.start && a.position == b.position && a.length == b.length;
}

std::ostream& operator<<(std::ostream& os, const Piece& p)
{
    return os << "{" << (p.path.empty() ? "gap" : p.path) << " from " << p.start << " at " << p.position << " for "
              << p.length << "}";
}

template <class Segment>
std::vector<Piece> Pieces(const std::vector<Segment>& segments)
{
    std::vector<Piece> out;
    for (const Segment& s : segments) {
        EXPECT_EQ(s.mIsFiller, s.GetPath().empty()) << s.mPosition;
        out.push_back({s.GetPath(), s.mSourceStart, s.mPosition, s.mLength});
    }
    return out;
}

int Count(const QemLog::Capture& log, const std::string& part)
{
    int n = 0;
    for (const std::string& text : log.OmekTexts())
        n += text.find(part) != std::string::npos;
    return n;
}

}  // namespace

TEST(AafEditorSequence, OpenWithThePiecesEditorsPlay)
{
    struct Case {
        const char* name;
        std::function<std::vector<Id>(AafBuilder&)> slots;  // of the top-level composition (media of mobs 1 to 3)
        bool opens;
        std::vector<Piece> video;
        std::vector<std::vector<Piece>> sound;
        std::vector<std::string> log;  // parts of lines logged once each
    };
    const std::vector<Case> cases = {
        {"sound slots under a slot-wide Audio Pan over a sequence of three clips",
         [](AafBuilder& b) {
             const Id pan = b.OperationDefinition(kAudioPan, "Audio Pan", S);
             const auto track = [&](std::int32_t id) {
                 const Id effect = b.Effect(S, 260, AafBuilder::kNone,
                                            {b.Sequence(S, {Clip(b, S, 100, 1, id, 10), Clip(b, S, 50, 2, id, 0),
                                                            b.Filler(S, 30), Clip(b, S, 80, 3, id, 5)})});
                 b.SetOperation(effect, pan);
                 return b.Slot(id, effect, static_cast<std::uint32_t>(id - 1));
             };
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 100, 1, 1, 10), Clip(b, P, 50, 2, 1, 0),
                                                             b.Filler(P, 30), Clip(b, P, 80, 3, 1, 5)})),
                                    track(2), track(3)};
         },
         true,
         {{"/m/a.V.mxf", 10, 0, 100}, {"/m/b.V.mxf", 0, 100, 50}, {"", 0, 150, 30}, {"/m/c.V.mxf", 5, 180, 80}},
         {{{"/m/a.A1.mxf", 10, 0, 100}, {"/m/b.A1.mxf", 0, 100, 50}, {"", 0, 150, 30}, {"/m/c.A1.mxf", 5, 180, 80}},
          {{"/m/a.A2.mxf", 10, 0, 100}, {"/m/b.A2.mxf", 0, 100, 50}, {"", 0, 150, 30}, {"/m/c.A2.mxf", 5, 180, 80}}},
         {"an effect \"Audio Pan\" has no rendering; such effects play their one input without the effect (first "
          "in slot 2)"}},
        {"an effect over a nested sequence, and gain on a sound clip",
         [](AafBuilder& b) {
             const Id submaster = b.OperationDefinition(kSubmaster, "Submaster", P);
             const Id nested = b.Effect(P, 30, AafBuilder::kNone,
                                        {b.Sequence(P, {Clip(b, P, 10, 2, 1, 5), Clip(b, P, 20, 3, 1, 0)})});
             b.SetOperation(nested, submaster);
             const Id gain = b.Effect(S, 60, AafBuilder::kNone, {Clip(b, S, 60, 1, 2, 7)});
             b.SetOperation(gain, b.OperationDefinition(kAudioGain, "Audio Gain", S));
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 20, 1, 1, 0), nested, Clip(b, P, 10, 1, 1, 50)})),
                                    b.Slot(2, b.Sequence(S, {gain}))};
         },
         true,
         {{"/m/a.V.mxf", 0, 0, 20}, {"/m/b.V.mxf", 5, 20, 10}, {"/m/c.V.mxf", 0, 30, 20}, {"/m/a.V.mxf", 50, 50, 10}},
         {{{"/m/a.A1.mxf", 7, 0, 60}}},
         {"an effect \"Submaster\" has no rendering; such effects play their one input without the effect (first in "
          "slot 1, component 1)",
          "an effect \"Audio Gain\" has no rendering"}},
        // Effects that change timing are not passed through: the composition
        // is refused as before, for its video effect without rendering.
        {"a speed change over a nested sequence",
         [](AafBuilder& b) {
             const Id speed = b.Effect(P, 30, AafBuilder::kNone, {b.Sequence(P, {Clip(b, P, 30, 2, 1, 5)})});
             b.SetOperation(speed, b.OperationDefinition(kSpeedControl, "Motion Effect", P, true));
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {speed}))};
         },
         false, {}, {},
         {"a video effect has no rendering in slot 1, component 0 (a OperationGroup, the effect \"Motion Effect\" "
          "changes timing, result 0x88000004): the composition is refused"}},
        {"an effect whose input is longer than itself (a retime the file does not name)",
         [](AafBuilder& b) {
             return std::vector<Id>{b.Slot(
                 1, b.Sequence(P, {b.Effect(P, 30, AafBuilder::kNone, {b.Sequence(P, {Clip(b, P, 60, 2, 1, 5)})})}))};
         },
         false, {}, {},
         {"a video effect has no rendering in slot 1, component 0 (a OperationGroup, the effect that names no "
          "operation retimes its input of length 60, result 0x88000004)"}},
        {"a picture effect of two inputs (a picture in picture) without rendering",
         [](AafBuilder& b) {
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 10, 1, 1, 0),
                                                             b.Effect(P, 30, AafBuilder::kNone,
                                                                      {Clip(b, P, 30, 2, 1, 0), Clip(b, P, 30, 3, 1, 0)})}))};
         },
         false, {}, {},
         {"a video effect has no rendering in slot 1, component 1 (a OperationGroup, the effect that names no "
          "operation has 2 inputs, result 0x88000004)"}},
        {"a colour correction without rendering over one clip plays the clip",
         [](AafBuilder& b) {
             const Id correction = b.Effect(P, 30, AafBuilder::kNone, {Clip(b, P, 30, 2, 1, 5)});
             b.SetOperation(correction, b.OperationDefinition(kSubmaster, "Color Correction", P));
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 10, 1, 1, 0), correction}))};
         },
         true, {{"/m/a.V.mxf", 0, 0, 10}, {"/m/b.V.mxf", 5, 10, 30}}, {},
         {"an effect \"Color Correction\" has no rendering; such effects play their one input without the effect "
          "(first in slot 1, component 1)"}},
        // The piece before a transition without rendering plays up to its
        // cut point, the piece after from there (its source in advanced to
        // match); said once a file.
        {"picture dissolves and a dip without rendering between clips beside sound tracks",
         [](AafBuilder& b) {
             const Id dissolve = b.OperationDefinition(kVideoDissolve, "Video Dissolve", P, false, 2);
             const Id dip = b.OperationDefinition(kVideoFadeToBlack, "Video Fade To Black", P, false, 2);
             const auto transition = [&](std::int64_t length, Id operation, std::int64_t cut) {
                 const Id effect = b.Effect(P, length, AafBuilder::kNone);
                 b.SetOperation(effect, operation);
                 return b.Transition(P, length, effect, cut);
             };
             const auto sound = [&](std::int32_t id) {
                 return b.Slot(id, b.Sequence(S, {Clip(b, S, 90, 1, id, 10), Clip(b, S, 60, 2, id, 40),
                                                  Clip(b, S, 50, 3, id, 0)}));
             };
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {Clip(b, P, 100, 1, 1, 10), transition(20, dissolve, 10),
                                          Clip(b, P, 80, 2, 1, 30), transition(10, dip, 0), Clip(b, P, 50, 3, 1, 0),
                                          transition(8, dissolve, 8), Clip(b, P, 30, 1, 1, 500)})),
                 sound(2), sound(3)};
         },
         true, {{"/m/a.V.mxf", 10, 0, 90}, {"/m/b.V.mxf", 40, 90, 60}, {"/m/c.V.mxf", 0, 150, 50},
                {"/m/a.V.mxf", 508, 200, 22}},
         {{{"/m/a.A1.mxf", 10, 0, 90}, {"/m/b.A1.mxf", 40, 90, 60}, {"/m/c.A1.mxf", 0, 150, 50}},
          {{"/m/a.A2.mxf", 10, 0, 90}, {"/m/b.A2.mxf", 40, 90, 60}, {"/m/c.A2.mxf", 0, 150, 50}}},
         {"a picture transition \"Video Dissolve\" has no rendering; picture transitions without rendering play as a "
          "cut at their cut point (first in slot 1, component 1)",
          "picture transitions without rendering play as a cut"}},
        {"a fade from black and a fade to black without rendering",
         [](AafBuilder& b) {
             const Id fade = b.OperationDefinition(kVideoFadeToBlack, "Video Fade To Black", P, false, 2);
             const auto transition = [&](std::int64_t length, std::int64_t cut) {
                 const Id effect = b.Effect(P, length, AafBuilder::kNone);
                 b.SetOperation(effect, fade);
                 return b.Transition(P, length, effect, cut);
             };
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {b.Filler(P, 30), transition(24, 0), Clip(b, P, 100, 1, 1, 5),
                                          transition(12, 12), b.Filler(P, 20)})),
                 b.Slot(2, b.Sequence(S, {Clip(b, S, 114, 1, 2, 5)}))};
         },
         true, {{"", 0, 0, 6}, {"/m/a.V.mxf", 5, 6, 100}, {"", 0, 106, 8}}, {{{"/m/a.A1.mxf", 5, 0, 114}}},
         {"a picture transition \"Video Fade To Black\" has no rendering"}},
        // A nested track: the pieces of a sequence inside a sequence play at
        // their places; a transition beside it cuts into its pieces.
        {"sequences nested in the picture and sound tracks, beside a slot of one clip",
         [](AafBuilder& b) {
             const Id dissolve = b.Effect(P, 20, AafBuilder::kNone);
             b.SetOperation(dissolve, b.OperationDefinition(kVideoDissolve, "Video Dissolve", P, false, 2));
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {Clip(b, P, 20, 1, 1, 0),
                                          b.Sequence(P, {Clip(b, P, 10, 2, 1, 5), Clip(b, P, 15, 3, 1, 0)}),
                                          b.Transition(P, 20, dissolve, 5), Clip(b, P, 40, 1, 1, 100)})),
                 b.Slot(2, b.Sequence(S, {Clip(b, S, 20, 1, 2, 0),
                                          b.Sequence(S, {b.Filler(S, 5), b.Sequence(S, {Clip(b, S, 20, 2, 2, 7)})}),
                                          Clip(b, S, 20, 3, 2, 0)})),
                 b.Slot(3, Clip(b, S, 65, 1, 3, 0))};
         },
         true, {{"/m/a.V.mxf", 0, 0, 20}, {"/m/b.V.mxf", 5, 20, 10}, {"/m/a.V.mxf", 105, 30, 35}},
         {{{"/m/a.A1.mxf", 0, 0, 20}, {"", 0, 20, 5}, {"/m/b.A1.mxf", 7, 25, 20}, {"/m/c.A1.mxf", 0, 45, 20}},
          {{"/m/a.A2.mxf", 0, 0, 65}}},
         {}},
        {"sequences nested 16 deep play; one more is a gap",
         [](AafBuilder& b) {
             const auto nest = [&](Kind k, Id inside, int levels) {
                 for (int i = 0; i < levels; ++i)
                     inside = b.Sequence(k, {inside});
                 return inside;
             };
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 10, 1, 1, 0), nest(P, Clip(b, P, 10, 2, 1, 3), 17)})),
                                    b.Slot(2, b.Sequence(S, {nest(S, Clip(b, S, 20, 2, 2, 3), 16)}))};
         },
         true, {{"/m/a.V.mxf", 0, 0, 10}, {"", 0, 10, 10}}, {{{"/m/b.A1.mxf", 3, 0, 20}}},
         {"the picture piece of slot 1 at 10 (length 10) has no media: it holds sequences inside sequences nested "
          "deeper than 16; it is black for its length"}},
        // A slot whose segment is one clip (no sequence) is a track of that
        // clip, also as the only slot.
        {"a picture slot of one clip, alone",
         [](AafBuilder& b) { return std::vector<Id>{b.Slot(1, Clip(b, P, 50, 1, 1, 10), 1)}; },
         true, {{"/m/a.V.mxf", 10, 0, 50}}, {}, {}},
        {"sound slots of one clip and of one filler beside a picture sequence",
         [](AafBuilder& b) {
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 30, 1, 1, 0), Clip(b, P, 20, 2, 1, 0)})),
                                    b.Slot(2, Clip(b, S, 50, 3, 2, 3)), b.Slot(3, b.Filler(S, 50))};
         },
         true, {{"/m/a.V.mxf", 0, 0, 30}, {"/m/b.V.mxf", 0, 30, 20}}, {{{"/m/c.A1.mxf", 3, 0, 50}}, {{"", 0, 0, 50}}},
         {}},
        // A sub-clip plays every piece its composition plays over the
        // clip's range, each with its own media and source in.
        {"sub-clips over A then B, and over A then a filler",
         [](AafBuilder& b) {
             b.CompositionMob(MobId(70),
                              {b.Slot(1, b.Sequence(P, {Clip(b, P, 30, 1, 1, 100), Clip(b, P, 40, 2, 1, 0)})),
                               b.Slot(2, b.Sequence(S, {Clip(b, S, 30, 1, 2, 100), b.Filler(S, 40)}))},
                              aaftest::kUsageSubClip);
             b.CompositionMob(MobId(71), {b.Slot(1, b.Sequence(P, {Clip(b, P, 30, 3, 1, 0), b.Filler(P, 40)}))},
                              aaftest::kUsageSubClip);
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {Clip(b, P, 50, 70, 1, 10), Clip(b, P, 40, 71, 1, 20)})),
                 b.Slot(2, b.Sequence(S, {Clip(b, S, 50, 70, 2, 10), Clip(b, S, 40, 70, 2, 0)}))};
         },
         true, {{"/m/a.V.mxf", 110, 0, 20}, {"/m/b.V.mxf", 0, 20, 30}, {"/m/c.V.mxf", 20, 50, 10}, {"", 0, 60, 30}},
         {{{"/m/a.A1.mxf", 110, 0, 20}, {"", 0, 20, 30}, {"/m/a.A1.mxf", 100, 50, 30}, {"", 0, 80, 10}}}, {}},
        {"a sub-clip of a composition of two layers plays what the layers show",
         [](AafBuilder& b) {
             b.CompositionMob(MobId(70),
                              {b.Slot(1, b.NestedScope(P, 30, {b.Sequence(P, {Clip(b, P, 30, 1, 1, 0)}),
                                                               b.Sequence(P, {Clip(b, P, 10, 2, 1, 0),
                                                                              b.ScopeReference(P, 20)})}))},
                              aaftest::kUsageSubClip);
             return std::vector<Id>{b.Slot(1, b.Sequence(P, {Clip(b, P, 25, 70, 1, 5)}))};
         },
         true, {{"/m/b.V.mxf", 5, 0, 5}, {"/m/a.V.mxf", 10, 5, 20}}, {}, {}},
        {"a sub-clip whose composition cannot play (a speed change) is black, with the reason",
         [](AafBuilder& b) {
             const Id speed = b.Effect(P, 30, AafBuilder::kNone, {b.Sequence(P, {Clip(b, P, 30, 2, 1, 5)})});
             b.SetOperation(speed, b.OperationDefinition(kSpeedControl, "Motion Effect", P, true));
             b.CompositionMob(MobId(72), {b.Slot(1, b.Sequence(P, {speed}))}, aaftest::kUsageSubClip);
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {Clip(b, P, 10, 1, 1, 0), Clip(b, P, 20, 72, 1, 0), Clip(b, P, 5, 72, 1, 0)}))};
         },
         true, {{"/m/a.V.mxf", 0, 0, 10}, {"", 0, 10, 20}, {"", 0, 30, 5}}, {},
         {"the picture piece of slot 1 at 10 (length 20) has no media: composition mob "
          "060a2b340101010101010f130000000000000000000000000000000000000048 cannot play its slot 1: a video effect has "
          "no rendering in slot 1, component 0 (a OperationGroup, the effect \"Motion Effect\" changes timing, "
          "result 0x88000004); it is black for its length",
          "the picture piece of slot 1 at 30 (length 5) has no media: composition mob"}},
        {"sub-clips that name compositions over a master clip",
         [](AafBuilder& b) {
             // The sub-clip: a's first sound channel from frame 100, and a gap
             // of 10 before a's pictures.
             b.CompositionMob(MobId(70),
                              {b.Slot(1, Clip(b, S, 400, 1, 2, 100)),
                               b.Slot(2, b.Sequence(P, {b.Filler(P, 10), Clip(b, P, 100, 1, 1, 0)}))},
                              aaftest::kUsageSubClip);
             // A sub-clip of the sub-clip, under a gain.
             const Id gain = b.OperationDefinition(kAudioGain, "Audio Gain", S);
             const Id inner = b.Effect(S, 300, AafBuilder::kNone, {Clip(b, S, 300, 70, 1, 5)});
             b.SetOperation(inner, gain);
             b.CompositionMob(MobId(71), {b.Slot(1, inner)}, aaftest::kUsageSubClip);
             const Id outer = b.Effect(S, 50, AafBuilder::kNone, {Clip(b, S, 50, 70, 1, 20)});
             b.SetOperation(outer, gain);
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {Clip(b, P, 20, 70, 2, 12), Clip(b, P, 3, 70, 2, 5)})),
                 b.Slot(2, b.Sequence(S, {b.Filler(S, 10), outer, Clip(b, S, 30, 71, 1, 10)}))};
         },
         true, {{"/m/a.V.mxf", 2, 0, 20}, {"", 0, 20, 3}},
         {{{"", 0, 0, 10}, {"/m/a.A1.mxf", 120, 10, 50}, {"/m/a.A1.mxf", 115, 60, 30}}}, {}},
        {"clips whose media cannot be found are gaps, said with the file, slot and position",
         [](AafBuilder& b) {
             b.CompositionMob(MobId(70), {b.Slot(1, Clip(b, S, 400, 1, 2, 100))}, aaftest::kUsageSubClip);
             // A sub-clip that names itself.
             b.CompositionMob(MobId(72), {b.Slot(1, Clip(b, S, 100, 72, 1, 0))}, aaftest::kUsageSubClip);
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {Clip(b, P, 40, 1, 1, 0), Clip(b, P, 10, 1, 7, 0)})),
                 b.Slot(2, b.Sequence(S, {Clip(b, S, 10, 72, 1, 0), Clip(b, S, 10, 70, 9, 0), Clip(b, S, 10, 70, 1, 500),
                                          Clip(b, S, 10, 99, 2, 0)}))};
         },
         true, {{"/m/a.V.mxf", 0, 0, 40}, {"", 0, 40, 10}},
         {{{"", 0, 0, 10}, {"", 0, 10, 10}, {"", 0, 20, 10}, {"", 0, 30, 10}}},
         {"the picture piece of slot 1 at 40 (length 10) has no media: master mob "
          "060a2b340101010101010f130000000000000000000000000000000000000001 has no picture or sound slot 7 with a "
          "source clip; it is black for its length",
          "the sound piece of slot 2 at 0 (length 10) has no media: it names compositions nested deeper than 16 "
          "(followed up to composition mob 060a2b340101010101010f1300000000000000000000000000000000000000",
          "the sound piece of slot 2 at 10 (length 10) has no media: composition mob "
          "060a2b340101010101010f130000000000000000000000000000000000000046 has no slot 9 of the piece's kind; it is "
          "silent for its length",
          "the sound piece of slot 2 at 20 (length 10) has no media: composition mob "
          "060a2b340101010101010f130000000000000000000000000000000000000046 plays no source clip in its slot 1 at 500",
          "the sound piece of slot 2 at 30 (length 10) has no media: mob "
          "060a2b340101010101010f130000000000000000000000000000000000000063 is no master mob of the file"}},
        {"a muted clip: a Selector whose selection is a scope reference",
         [](AafBuilder& b) {
             // Beside it only the editor's sound master track (of no sound
             // kind), as the editor writes it.
             return std::vector<Id>{
                 b.Slot(9, b.Sequence(P, {b.Selector(P, 120, b.ScopeReference(P, 120), {Clip(b, P, 120, 1, 1, 0)})})),
                 b.Slot(10, b.Sequence(Kind::Other, {b.Filler(Kind::Other, 120)}))};
         },
         true, {{"", 0, 0, 120}}, {}, {}},
        {"a sound cross-fade without rendering is silent for its length",
         [](AafBuilder& b) {
             return std::vector<Id>{
                 b.Slot(1, b.Sequence(P, {Clip(b, P, 90, 1, 1, 0)})),
                 b.Slot(2, b.Sequence(S, {Clip(b, S, 50, 1, 2, 0), b.Transition(S, 10, b.Effect(S, 10, AafBuilder::kNone)),
                                          Clip(b, S, 50, 2, 2, 100)}))};
         },
         true, {{"/m/a.V.mxf", 0, 0, 90}},
         {{{"/m/a.A1.mxf", 0, 0, 40}, {"", 0, 40, 10}, {"/m/b.A1.mxf", 110, 50, 40}}},
         {"the sound piece of slot 2 at 40 (length 10) has no media: a transition without a rendering plays no media; "
          "it is silent for its length"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        Media(b, 1, "a");
        Media(b, 2, "b");
        Media(b, 3, "c");
        b.CompositionMob(MobId(60), c.slots(b), aaftest::kUsageTopLevel);
        qemtest::TempDir dir;
        const std::string path = dir.File("sequence.aaf");
        ASSERT_TRUE(b.Write(path));
        QemLog::Capture log;
        AAFCompositionWrapper wrapper;
        const bool opened = wrapper.InitializeWithAaf(aafsdk::AafWidenPath(path));
        ASSERT_EQ(opened, c.opens);
        if (!opened) {
            for (const std::string& part : c.log)
                EXPECT_EQ(Count(log, part), 1) << part;
            continue;
        }
        AAFTimeline t;
        ASSERT_TRUE(t.Parse(aafsdk::AafWidenPath(path), wrapper.mpComposition.get()));
        for (const std::string& part : c.log)
            EXPECT_EQ(Count(log, part), 1) << part;
        // Every line about the file names it.
        for (const std::string& text : log.OmekTexts(OmekLogWarning))
            EXPECT_NE(text.find(path + ": "), std::string::npos) << text;
        EXPECT_EQ(Pieces(t.GetVideoSegments()), c.video);
        ASSERT_EQ(t.GetAudioTracks().size(), c.sound.size());
        for (std::size_t i = 0; i < c.sound.size(); ++i)
            EXPECT_EQ(Pieces(t.GetAudioTrack(i)), c.sound[i]) << "sound track " << i;
    }
}

// The muted clip's sequence opens as the sequence clip opens it: its one
// piece becomes a black member clip of the picture format of the file.
TEST(AafEditorSequence, AMutedClipOpensAsBlack)
{
    AafBuilder b;
    Media(b, 1, "a");
    b.CompositionMob(MobId(60),
                     {b.Slot(9, b.Sequence(P, {b.Selector(P, 120, b.ScopeReference(P, 120), {Clip(b, P, 120, 1, 1, 0)})}))},
                     aaftest::kUsageTopLevel);
    qemtest::TempDir dir;
    const std::string path = dir.File("muted.aaf");
    ASSERT_TRUE(b.Write(path));
    AAFCompositionWrapper wrapper;
    ASSERT_TRUE(wrapper.InitializeWithAaf(aafsdk::AafWidenPath(path)));
    auto timeline = std::make_shared<AAFTimeline>();
    ASSERT_TRUE(timeline->Parse(aafsdk::AafWidenPath(path), wrapper.mpComposition.get()));
    EXPECT_TRUE(timeline->HasBlackGaps());
    OmekFormatRegistry::Register(OmekBlackFormat());
    {
        AAFTimeline2OmekClipList list(timeline);
        OmekIo* head = nullptr;
        ASSERT_TRUE(list.GetOmekMetaClipStructure(&head, true, false, false));
        std::unique_ptr<OmekIo> chain(head);
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->GetX(), 1920);
        EXPECT_EQ(chain->GetY(), 1080);
        EXPECT_EQ(chain->mClipCount, 120);
    }
    OmekFormatRegistry::Unregister(OmekBlackFormat());
}
