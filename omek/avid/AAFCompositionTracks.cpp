// Building the tracks of the top mob and flattening the video layers.
#include "omek/avid/AAFComposition.h"

#include "platform/qemlog/OmekLog.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <tuple>

using namespace aafsdk;

namespace {

// Failures of the SDK become the reader's toolkit error; own codes stay.
std::int32_t MapFailure(std::int32_t hr)
{
    return (hr & kAafOwnCodeBit) ? hr : kAafToolkitError;
}

// Where a walk stopped: "slot 3", "slot 3, component 2".
std::string Place(std::int32_t slot, long long component = -1)
{
    std::string where = "slot " + std::to_string(slot);
    if (component >= 0)
        where += ", component " + std::to_string(component);
    return where;
}

// Selectors that select Selectors deeper than this are a loop (or no
// editor's file).
constexpr int kMaxSelectorDepth = 64;
// Effects over effects, and sequences inside effects inside sequences,
// nested deeper than this are not followed (no editor nests them so).
constexpr int kMaxEffectNesting = 64;
// The most pieces the sub-clips of one composition may give, together (an
// editor's longest sequences have some ten thousand pieces): compositions
// that name compositions many times over multiply their pieces.
constexpr std::size_t kMaxResolvedPieces = std::size_t(1) << 18;

// Slot IDs come from the file: track and slot numbers made of them wrap
// around where they would overflow.
std::int32_t Wrapped(std::int64_t n)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
}

HRESULT IsKind(const IAAFObjectPtr& object, bool audio, bool* yes)
{
    return audio ? object->IsSoundKind(yes) : object->IsPictureKind(yes);
}

}  // namespace

HRESULT AAF_Composition::Selected(IAAFObjectPtr* segment)
{
    for (int depth = 0; depth < kMaxSelectorDepth && (*segment)->Offers(AafInterface::Selector); ++depth) {
        IAAFObjectPtr selected;
        HRESULT hr = (*segment)->GetSelectedSegment(&selected);
        if (AafFailed(hr))
            return hr;
        *segment = selected;
    }
    return (*segment)->Offers(AafInterface::Selector) ? AAFRESULT_NOT_AAF_FILE : AAF_S_OK;
}

HRESULT AAF_Composition::FirstChoice(IAAFObjectPtr* segment)
{
    for (int depth = 0; depth < kMaxSelectorDepth && *segment && (*segment)->Offers(AafInterface::EssenceGroup);
         ++depth) {
        std::uint32_t count = 0;
        HRESULT hr = (*segment)->CountChoices(&count);
        if (AafFailed(hr))
            return hr;
        if (count == 0) {
            segment->reset();
            return AAF_S_OK;
        }
        IAAFObjectPtr choice;
        if (AafFailed(hr = (*segment)->GetChoiceAt(0, &choice)))
            return hr;
        *segment = choice;
    }
    return *segment && (*segment)->Offers(AafInterface::EssenceGroup) ? AAFRESULT_NOT_AAF_FILE : AAF_S_OK;
}

namespace {

void FillFromClip(const aafSourceRef_t& ref, AAF_SegmentInfo* record)
{
    record->sourceMobID = ref.sourceID;
    record->sourceSlotID = ref.sourceSlotID;
    record->sourceStart = ref.startTime;
}

// The source of an effect's or a transition's rendering.
std::int32_t ResolveRendering(const IAAFObjectPtr& rendering, AAF_SegmentInfo* record)
{
    IAAFObjectPtr clip;
    HRESULT hr;
    if (rendering->QueryInterface(AafInterface::SourceClip, &clip) == AAF_S_OK) {
        aafSourceRef_t ref;
        if (AafFailed(hr = clip->GetSourceReference(&ref)))
            return hr;
        FillFromClip(ref, record);
        return 0;
    }
    if (AafFailed(hr = rendering->GetSourceID(&record->sourceMobID)) ||
        AafFailed(hr = rendering->GetSourceMobSlotID(&record->sourceSlotID)))
        return hr;
    record->sourceStart = 0;
    return 0;
}

using PositionMap = std::map<std::int64_t, AAF_SegmentInfo>;

// Merges piece into the disjoint runs of coverage.
void AddCoverage(PositionMap& coverage, const AAF_SegmentInfo& piece)
{
    auto it = coverage.lower_bound(piece.position);
    if (it != coverage.begin())
        it = std::prev(it);
    std::vector<PositionMap::iterator> touched;
    for (; it != coverage.end() && it->second.position <= piece.End(); ++it) {
        const AAF_SegmentInfo& r = it->second;
        if (r.End() == piece.position || r.position == piece.End() ||
            (r.End() > piece.position && r.position < piece.End()))
            touched.push_back(it);
    }
    if (touched.empty()) {
        coverage[piece.position] = piece;
        return;
    }
    AAF_SegmentInfo run = touched.front()->second;
    std::int64_t start = std::min(piece.position, run.position);
    std::int64_t end = std::max(piece.End(), touched.back()->second.End());
    for (auto t : touched)
        coverage.erase(t);
    run.position = start;
    run.length = end - start;
    run.workLength = run.length;
    coverage[start] = run;
}

void Place(PositionMap& result, PositionMap& coverage, const AAF_SegmentInfo& piece)
{
    result[piece.position] = piece;
    AddCoverage(coverage, piece);
}

void LoseHead(AAF_SegmentInfo& s, std::int64_t newStart)
{
    std::int64_t end = s.End();
    std::int64_t oldWork = s.workLength;
    s.position = newStart;
    s.length = s.workLength = end - newStart;
    if (!s.isFiller)  // a gap has no source to start later in
        s.sourceStart += oldWork - s.length;
}

// The visible pieces of picture layers, the first on top: each lower layer
// fills only what the layers above it left uncovered.
std::vector<AAF_SegmentInfo> FlattenLayers(const std::vector<const AAF_Track*>& layers)
{
    if (layers.empty())
        return {};
    PositionMap coverage, result;
    for (const auto& s : layers.front()->segments) {
        if (s.isScopeReference)
            continue;
        AddCoverage(coverage, s);
        result[s.position] = s;
    }
    // Places the pieces of a lower layer where the layers above left the
    // track uncovered.
    const auto placeBelow = [&coverage, &result](std::deque<AAF_SegmentInfo> queue) {
        while (!queue.empty()) {
            AAF_SegmentInfo& s = queue.front();
            bool decided = false, keep = false;
            auto it = coverage.upper_bound(s.position);
            if (it != coverage.begin())
                it = std::prev(it);
            for (; it != coverage.end() && it->second.position <= s.End(); ++it) {
                const AAF_SegmentInfo e = it->second;
                if (e.position <= s.position && s.End() <= e.End()) {
                    decided = true;  // hidden
                } else if (e.position <= s.position && s.position < e.End() && e.End() < s.End()) {
                    LoseHead(s, e.End());
                    decided = keep = true;
                } else if (s.position < e.position && e.position < s.End() && s.End() <= e.End()) {
                    s.length = s.workLength = e.position - s.position;
                    Place(result, coverage, s);
                    decided = true;
                } else if (s.position < e.position && e.End() < s.End()) {
                    AAF_SegmentInfo head = s;
                    head.length = e.position - s.position;
                    Place(result, coverage, head);
                    LoseHead(s, e.End());
                    decided = keep = true;
                }
                if (decided)
                    break;
            }
            if (!decided)
                Place(result, coverage, s);
            if (!keep)
                queue.pop_front();
        }
    };
    for (std::size_t l = 1; l < layers.size(); ++l) {
        std::deque<AAF_SegmentInfo> queue;
        for (const auto& s : layers[l]->segments)
            if (!s.isScopeReference)
                queue.push_back(s);
        placeBelow(std::move(queue));
    }
    // A scope reference with no layer below it that covers it shows
    // nothing: it is black for its length, so the track stays whole.
    std::deque<AAF_SegmentInfo> uncovered;
    for (const AAF_Track* layer : layers)
        for (const auto& s : layer->segments)
            if (s.isScopeReference) {
                AAF_SegmentInfo black;
                black.slotNumber = s.slotNumber;
                black.position = s.position;
                black.length = black.workLength = s.length;
                black.isFiller = 1;
                uncovered.push_back(black);
            }
    placeBelow(std::move(uncovered));
    std::vector<AAF_SegmentInfo> pieces;
    pieces.reserve(result.size());
    for (const auto& entry : result)
        pieces.push_back(entry.second);
    return pieces;
}

}  // namespace

std::int32_t AAF_Composition::BuildTracks()
{
    mRefusal.clear();
    std::int32_t hr = BuildSteps();
    if (hr != 0)
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           "vrel/omek/aaf_composition: AAF_Composition::BuildTracks - failed with 0x%08X: %s: the "
                           "composition is refused",
                           hr, mRefusal.empty() ? "no reason noted" : mRefusal.c_str());
    return hr;
}

std::int32_t AAF_Composition::Refuse(std::int32_t hr, const std::string& what, const std::string& where,
                                     const IAAFObjectPtr& object, const std::string& detail)
{
    // The innermost place a step stopped at says why; the callers that
    // pass the result on (mapped or not) leave the note as it is.
    if (mRefusal.empty()) {
        char code[24];
        std::snprintf(code, sizeof code, "result 0x%08X", static_cast<unsigned>(hr));
        mRefusal = what + " in " + where + " (" + (object ? "a " + object->ClassName() + ", " : "") +
                   (detail.empty() ? "" : detail + ", ") + code + ")";
    }
    return hr;
}

std::int32_t AAF_Composition::BuildSteps()
{
    trackList = std::make_unique<AAF_TrackList>();
    std::int32_t hr = 0;
    mPassedOperations.clear();
    mInlinedSequences.clear();
    mCompositionMobs.clear();
    mInner.clear();
    mWalkedSlots.clear();
    mSlotRefusals.clear();
    mCutNoted = false;
    mResolvedPieces = 0;
    if (mode == 1) {
        // The compositions that clips may name (sub-clips and the like).
        std::vector<IAAFObjectPtr> mobs;
        if (mHeader && !AafFailed(mHeader->GetMobs(kAAFCompMob, &mobs)))
            for (const auto& mob : mobs) {
                AAF_MobID id;
                if (!AafFailed(mob->GetMobID(&id)))
                    mCompositionMobs.emplace(id, mob);
            }
        compositionWalker = std::make_unique<AAF_CompositionWalker>();
        hr = WalkComposition(mTopMob, trackList.get());
        // What the walk kept of inner sequences and compositions is in the
        // tracks now.
        mInner.clear();
        mWalkedSlots.clear();
        return hr != 0 ? hr : FlattenVideoTracks();
    }
    if (mode == 2) {
        masterMobWalker = std::make_unique<AAF_MasterMobWalker>();
        masterMobWalker->trackList = trackList.get();
        hr = WalkMasterMob(mTopMob, trackList.get());
        if (hr != 0)
            return hr;
        hr = TakeFirstVideoTrack();
        return hr != 0 ? Refuse(hr, "no picture slot", "the first master mob") : 0;
    }
    return 0;
}

std::int32_t AAF_Composition::WalkComposition(const IAAFObjectPtr& mob, AAF_TrackList* list)
{
    if (!mob)
        return Refuse(kAafEFail, "no top mob", "the composition");
    std::int32_t firstVideoSlot = -1, firstAudioSlot = -1;
    // The start timecode is the primary timecode slot's: the one of
    // physical track 1, else the first timecode slot.
    bool haveTimecode = false, havePrimary = false;
    std::uint32_t count = 0;
    HRESULT hr = mob->CountSlots(&count);
    if (AafFailed(hr))
        return Refuse(hr, "its slots cannot be counted", "the top mob", mob);
    for (std::uint32_t i = 0; i < count; ++i) {
        IAAFObjectPtr slot;
        bool picture = false, sound = false, timecode = false;
        const std::string at = "the slot at index " + std::to_string(i);
        if (AafFailed(hr = mob->GetSlotAt(i, &slot)))
            return Refuse(hr, "IAAFMob::GetSlotAt failed", at, mob);
        // Its kind first: a slot of another kind is passed over before its
        // segment is asked for.
        if (AafFailed(hr = slot->IsPictureKind(&picture)) || AafFailed(hr = slot->IsSoundKind(&sound)) ||
            AafFailed(hr = slot->IsTimecodeKind(&timecode)))
            return Refuse(hr, "the slot's data kind cannot be read", at, slot);
        std::int32_t id = 0;
        if (picture || sound) {
            if (AafFailed(hr = slot->GetSlotID(&id)))
                return Refuse(hr, "IAAFMobSlot::GetSlotID failed", at, slot);
            std::int32_t& base = picture ? firstVideoSlot : firstAudioSlot;
            if (base == -1)
                base = Wrapped(std::int64_t(id) - 1);
            if (AafFailed(hr = WalkSlot(slot, id, base, list, !picture)))
                return hr;
        } else if (timecode) {
            IAAFObjectPtr segment, tc;
            std::uint32_t physical = 0;
            if (AafFailed(hr = slot->GetSlotID(&id)))
                return Refuse(hr, "IAAFMobSlot::GetSlotID failed", at, slot);
            if (AafFailed(hr = slot->GetSegment(&segment)))
                return Refuse(hr, "IAAFMobSlot::GetSegment failed", Place(id), slot);
            if (segment->QueryInterface(AafInterface::Timecode, &tc) == AAF_S_OK) {
                aafTimecode_t value;
                if (AafFailed(hr = tc->GetTimecode(&value)))
                    return Refuse(hr, "IAAFTimecode::GetTimecode failed", Place(id), tc);
                // The physical track number is optional: without it the
                // slot is no primary one.
                const bool primary = !AafFailed(slot->GetPhysicalNum(&physical)) && physical == 1;
                if (!haveTimecode || (primary && !havePrimary)) {
                    compositionWalker->startTimecode = value.startFrame;
                    haveTimecode = true;
                    havePrimary = primary;
                }
            }
        }
    }
    return 0;
}

std::int32_t AAF_Composition::SlotSegment(const IAAFObjectPtr& slot, std::int32_t id, bool audio,
                                          IAAFObjectPtr* out, std::int64_t* length)
{
    IAAFObjectPtr segment, component;
    HRESULT hr;
    const auto failed = [&](HRESULT result, const char* what, const IAAFObjectPtr& at) {
        Refuse(result, what, Place(id), at);
        return audio ? kAafToolkitError : result;
    };
    if (AafFailed(hr = slot->GetSegment(&segment)))
        return failed(hr, "IAAFMobSlot::GetSegment failed", slot);
    if (AafFailed(hr = Selected(&segment)))
        return failed(hr, "the Selector's selected segment cannot be read", segment);
    if (AafFailed(hr = segment->QueryInterface(AafInterface::Component, &component)) ||
        AafFailed(hr = component->GetLength(length)))
        return failed(hr, "the slot's segment has no length", segment);
    if (*length < 0)
        return RefuseLength("a negative slot length", id, 0, *length, segment);
    // An effect without rendering over the whole slot (an audio pan over a
    // track) that passes its one input through: the slot plays its input.
    for (int hops = 0; hops < kMaxEffectNesting; ++hops) {
        IAAFObjectPtr group, input;
        if (segment->QueryInterface(AafInterface::OperationGroup, &group) != AAF_S_OK)
            break;
        if (AafFailed(hr = PassThroughInput(group, *length, &input)))
            return failed(hr, "the effect's input cannot be read", group);
        if (!input || !(input->Offers(AafInterface::Sequence) || input->Offers(AafInterface::OperationGroup) ||
                        input->Offers(AafInterface::NestedScope)))
            break;
        NotePassedEffect(group, Place(id));
        segment = input;
    }
    *out = segment;
    return 0;
}

std::int32_t AAF_Composition::WalkSlot(const IAAFObjectPtr& slot, std::int32_t id, std::int32_t base,
                                       AAF_TrackList* list, bool audio)
{
    if (!list)
        return Refuse(kAafNoCompositionDetails, "no track list", Place(id), slot);
    IAAFObjectPtr segment, scope;
    std::int32_t result = SlotSegment(slot, id, audio, &segment, &list->length);
    if (result != 0)
        return result;
    if (!audio && segment->QueryInterface(AafInterface::NestedScope, &scope) == AAF_S_OK)
        return WalkNestedScope(scope, id, base, list);
    auto track = std::make_unique<AAF_Track>();
    track->number = Wrapped(std::int64_t(id) - base);
    track->length = list->length;
    if ((result = WalkSegment(segment, id, track.get(), audio)) != 0 ||
        (result = FinishTrack(track.get(), audio, 0, nullptr)) != 0)
        return MapFailure(result);  // the track under construction goes
    (audio ? track->isAudio : track->isVideo) = 1;
    list->AddBack(std::move(track));
    return 0;
}

std::int32_t AAF_Composition::RefuseLength(const char* what, std::int32_t slot, long long component,
                                           std::int64_t value, const IAAFObjectPtr& object)
{
    // A composition whose lengths or positions are negative or overflow
    // cannot be placed on a timeline.
    return Refuse(kAafToolkitError, what, Place(slot, component), object, "value " + std::to_string(value));
}

std::int32_t AAF_Composition::WalkSegment(const IAAFObjectPtr& segment, std::int32_t slotNumber, AAF_Track* track,
                                          bool audio)
{
    IAAFObjectPtr sequence;
    if (segment->QueryInterface(AafInterface::Sequence, &sequence) == AAF_S_OK)
        return WalkComponents(sequence, slotNumber, track, audio, 0);
    // One clip, a filler, an effect...: the track's one piece.
    return WalkComponent(segment, 0, slotNumber, track, audio, 0);
}

HRESULT AAF_Composition::PassThroughInput(const IAAFObjectPtr& group, std::int64_t length, IAAFObjectPtr* input) const
{
    input->reset();
    IAAFObjectPtr rendering, definition, in;
    if (!AafFailed(group->GetRender(&rendering)))
        return AAF_S_OK;  // its rendering plays
    std::uint32_t inputs = 0;
    HRESULT hr = group->CountSourceSegments(&inputs);
    if (AafFailed(hr))
        return hr;
    bool warp = false;
    if (inputs != 1 ||
        (!AafFailed(group->GetOperationDefinition(&definition)) && !AafFailed(definition->IsTimeWarp(&warp)) && warp))
        return AAF_S_OK;
    std::int64_t inputLength = 0;
    if (AafFailed(hr = group->GetInputSegmentAt(0, &in)) || AafFailed(hr = in->GetLength(&inputLength)))
        return hr;
    // An input of another length is retimed by the effect.
    if (inputLength != length)
        return AAF_S_OK;
    if (AafFailed(hr = Selected(&in)))
        return hr;
    *input = in;
    return AAF_S_OK;
}

namespace {

// The name of the operation an effect names, for log lines.
std::string OperationName(const IAAFObjectPtr& group)
{
    IAAFObjectPtr definition;
    std::wstring wide;
    aafUID_t id;
    if (!AafFailed(group->GetOperationDefinition(&definition)) && !AafFailed(definition->GetName(&wide)) &&
        !wide.empty())
        return "\"" + AafNarrowPath(wide) + "\"";
    if (!AafFailed(group->GetOperationID(&id)))
        return "of operation " + aafsdk::AafHex(id.bytes, 16);
    return "that names no operation";
}

// The pieces of walked (a sequence's or a composition slot's pieces, from
// position 0) over the range clip plays (from its source start, for its
// length), placed where clip stands; what walked leaves uncovered of the
// range is a piece like gap.
void Window(const std::vector<AAF_SegmentInfo>& walked, const AAF_SegmentInfo& clip, const AAF_SegmentInfo& gap,
            std::vector<AAF_SegmentInfo>* out)
{
    // No sum overflows: the clip's position and source start plus its
    // length were checked when it was placed, and so were the walked
    // pieces' source starts plus their lengths.
    const std::int64_t from = clip.sourceStart, to = clip.sourceStart + clip.length;
    std::int64_t cursor = from;
    // The pieces are in position order, their ends too: the first that
    // ends after from is found by halving.
    auto p = std::partition_point(walked.begin(), walked.end(),
                                  [from](const AAF_SegmentInfo& piece) { return piece.End() <= from; });
    const auto add = [&](AAF_SegmentInfo piece, std::int64_t start, std::int64_t end, std::int64_t origin) {
        if (!piece.isFiller)  // a gap has no source to start later in
            piece.sourceStart += start - origin;
        piece.position = clip.position + (start - from);
        piece.length = piece.workLength = end - start;
        piece.slotNumber = clip.slotNumber;
        piece.isEffectInput |= clip.isEffectInput;
        piece.inner = -1;
        out->push_back(piece);
    };
    const auto hole = [&](std::int64_t start, std::int64_t end) {
        AAF_SegmentInfo piece = gap;
        if (!piece.isFiller)
            piece.sourceStart = start;  // where in walked nothing plays
        add(piece, start, end, start);
    };
    for (; p != walked.end() && p->position < to; ++p) {
        const std::int64_t start = std::max(p->position, cursor), end = std::min(p->End(), to);
        if (end <= start)
            continue;
        if (cursor < start)
            hole(cursor, start);
        add(*p, start, end, p->position);
        cursor = end;
    }
    if (cursor < to)
        hole(cursor, to);
}

}  // namespace

std::string AAF_Composition::WhyNotPassedThrough(IAAFObjectPtr group, std::int64_t length, int depth) const
{
    // The first effect of the chain that does not pass its input through.
    for (int hops = 0; hops < kMaxEffectNesting; ++hops) {
        const std::string effect = "the effect " + OperationName(group);
        IAAFObjectPtr definition, input;
        std::uint32_t inputs = 0;
        bool warp = false;
        std::int64_t inputLength = 0;
        if (AafFailed(group->CountSourceSegments(&inputs)) || inputs != 1)
            return effect + " has " + std::to_string(inputs) + " inputs";
        if (!AafFailed(group->GetOperationDefinition(&definition)) && !AafFailed(definition->IsTimeWarp(&warp)) &&
            warp)
            return effect + " changes timing";
        if (AafFailed(group->GetInputSegmentAt(0, &input)) || AafFailed(input->GetLength(&inputLength)) ||
            AafFailed(Selected(&input)))
            return effect + " has an input that cannot be read";
        if (inputLength != length)
            return effect + " retimes its input of length " + std::to_string(inputLength);
        if (input->Offers(AafInterface::Sequence))
            return "sequences inside effects nested deeper than " + std::to_string(kMaxEffectNesting);
        if (!input->Offers(AafInterface::OperationGroup))
            break;
        IAAFObjectPtr rendering;
        if (!AafFailed(input->GetRender(&rendering)))
            break;
        group = input;
    }
    return "effects over effects nested deeper than " + std::to_string(kMaxEffectNesting);
}

void AAF_Composition::NotePassedEffect(const IAAFObjectPtr& group, const std::string& where)
{
    const std::string name = OperationName(group);
    if (!mPassedOperations.insert(name).second)
        return;
    GlobalOmekLog.Logf(OmekLogWarning, __LINE__,
                       "vrel/omek/aaf_composition: AAF_Composition::BuildTracks - %s: an effect %s has no rendering; "
                       "such effects play their one input without the effect (first in %s)",
                       mFileName.c_str(), name.c_str(), where.c_str());
}

void AAF_Composition::NoteCutTransition(const IAAFObjectPtr& group, const std::string& where)
{
    if (mCutNoted)
        return;
    mCutNoted = true;
    GlobalOmekLog.Logf(OmekLogWarning, __LINE__,
                       "vrel/omek/aaf_composition: AAF_Composition::BuildTracks - %s: a picture transition %s has no "
                       "rendering; picture transitions without rendering play as a cut at their cut point (first in "
                       "%s)",
                       mFileName.c_str(), OperationName(group).c_str(), where.c_str());
}

std::int32_t AAF_Composition::AppendPiece(AAF_SegmentInfo record, long long i, std::int32_t slotNumber,
                                          AAF_Track* track, const IAAFObjectPtr& component)
{
    if (!track->segments.empty()) {
        const AAF_SegmentInfo& last = track->segments.back();
        record.position = last.position + last.length;  // the end of the last, checked below
        if (last.isTransition) {
            // The piece after a transition starts where the transition
            // ends (a rendered one) or at its cut, later in its source.
            if (record.length < last.workLength ||
                (!record.isFiller &&  // a gap has no source to start later in
                 __builtin_add_overflow(record.sourceStart, last.workLength, &record.sourceStart)))
                return RefuseLength("a transition longer than the segment after it", slotNumber, i, last.workLength,
                                    component);
            record.length -= last.workLength;
            record.workLength -= last.workLength;
        }
    }
    std::int64_t end = 0;
    if (__builtin_add_overflow(record.position, record.length, &end) ||
        __builtin_add_overflow(record.sourceStart, record.length, &end))
        return RefuseLength("an end past the largest frame number", slotNumber, i, record.length, component);
    track->segments.push_back(record);
    return 0;
}

std::int32_t AAF_Composition::InnerSequence(const IAAFObjectPtr& sequence, std::int32_t slotNumber, bool audio,
                                            int depth, const std::string& where, AAF_SegmentInfo* record)
{
    // Each object has one owner: a sequence met twice is a loop of
    // references.
    if (!mInlinedSequences.insert(sequence.get()).second)
        return Refuse(kAafToolkitError, "a sequence inside a sequence or an effect is met a second time", where,
                      sequence);
    AAF_Track inner;
    std::int32_t result = WalkComponents(sequence, slotNumber, &inner, audio, depth + 1);
    if (result != 0)
        return result;
    ExpandInner(&inner.segments);
    record->inner = static_cast<std::int32_t>(mInner.size());
    mInner.push_back(std::move(inner.segments));
    return 0;
}

void AAF_Composition::ExpandInner(std::vector<AAF_SegmentInfo>* pieces) const
{
    if (std::none_of(pieces->begin(), pieces->end(), [](const AAF_SegmentInfo& s) { return s.inner >= 0; }))
        return;
    std::vector<AAF_SegmentInfo> out;
    out.reserve(pieces->size());
    for (const AAF_SegmentInfo& s : *pieces) {
        if (s.inner < 0) {
            out.push_back(s);
            continue;
        }
        // What the sequence leaves of its length is a gap.
        AAF_SegmentInfo gap;
        gap.isFiller = 1;
        Window(mInner[static_cast<std::size_t>(s.inner)], s, gap, &out);
    }
    pieces->swap(out);
}

std::int32_t AAF_Composition::ResolveCompositions(std::vector<AAF_SegmentInfo>* pieces, bool audio, int depth,
                                                  bool* boundHit)
{
    const auto names = [this](const AAF_SegmentInfo& s) {
        return s.length > 0 && !s.isFiller && s.unresolved == kAafResolved &&
               mCompositionMobs.count(s.sourceMobID) != 0;
    };
    if (std::none_of(pieces->begin(), pieces->end(), names))
        return 0;
    std::vector<AAF_SegmentInfo> out;
    out.reserve(pieces->size());
    for (AAF_SegmentInfo s : *pieces) {
        if (mResolvedPieces > kMaxResolvedPieces)
            break;
        if (!names(s)) {
            out.push_back(s);
            continue;
        }
        if (depth >= kAafMaxCompositionDepth) {
            s.unresolved = kAafCompositionTooDeep;
            if (boundHit)
                *boundHit = true;
            out.push_back(s);
            continue;
        }
        const auto composition = mCompositionMobs.find(s.sourceMobID);
        const WalkedSlot& walked =
            WalkCompositionSlot(composition->first, composition->second, s.sourceSlotID, audio, depth + 1);
        if (walked.boundHit && boundHit)
            *boundHit = true;
        if (walked.unresolved != kAafResolved) {
            s.unresolved = walked.unresolved;
            out.push_back(s);
            continue;
        }
        // Past the pieces of the composition's slot nothing plays.
        AAF_SegmentInfo gap;
        gap.sourceMobID = s.sourceMobID;
        gap.sourceSlotID = s.sourceSlotID;
        gap.unresolved = kAafCompositionNoMedia;
        const std::size_t before = out.size();
        Window(walked.pieces, s, gap, &out);
        mResolvedPieces += out.size() - before;
    }
    // Also when a composition inside was refused for it: the whole
    // composition is.
    if (mResolvedPieces > kMaxResolvedPieces)
        return Refuse(kAafToolkitError,
                      "its sub-clips give more than " + std::to_string(kMaxResolvedPieces) + " pieces together",
                      Place(pieces->front().slotNumber));
    pieces->swap(out);
    return 0;
}

std::int32_t AAF_Composition::FinishTrack(AAF_Track* track, bool audio, int depth, bool* boundHit)
{
    ExpandInner(&track->segments);
    return ResolveCompositions(&track->segments, audio, depth, boundHit);
}

const AAF_Composition::WalkedSlot& AAF_Composition::WalkCompositionSlot(const AAF_MobID& mob,
                                                                        const IAAFObjectPtr& composition,
                                                                        std::int32_t slotID, bool audio, int depth)
{
    static const WalkedSlot kInsideItself = [] {
        WalkedSlot w;
        w.unresolved = kAafCompositionTooDeep;
        return w;
    }();
    const auto key = std::make_tuple(mob, slotID, audio);
    auto known = mWalkedSlots.find(key);
    if (known != mWalkedSlots.end()) {
        if (known->second.walking)
            return kInsideItself;
        // Walked deeper before, where the depth bound cut the walk short:
        // walked again from here.
        if (!known->second.boundHit || known->second.depth <= depth)
            return known->second;
    }
    mWalkedSlots[key].walking = true;
    WalkedSlot result;
    result.depth = depth;
    // The composition's slot of the clip's slot ID and kind.
    IAAFObjectPtr slot;
    std::uint32_t count = 0;
    if (AafFailed(composition->CountSlots(&count)))
        count = 0;
    for (std::uint32_t i = 0; i < count && !slot; ++i) {
        IAAFObjectPtr candidate;
        std::int32_t id = 0;
        bool kind = false;
        if (!AafFailed(composition->GetSlotAt(i, &candidate)) && !AafFailed(candidate->GetSlotID(&id)) &&
            id == slotID && !AafFailed(IsKind(candidate, audio, &kind)) && kind)
            slot = candidate;
    }
    if (!slot) {
        result.unresolved = kAafCompositionNoSlot;
    } else {
        // A walk of its own: its sequences are the composition's, and what
        // stops it says why the clip cannot play, not why the whole
        // sequence is refused.
        std::set<const IAAFObject*> inlined;
        std::string refusal;
        inlined.swap(mInlinedSequences);
        refusal.swap(mRefusal);
        const std::int32_t hr = WalkSlotPieces(slot, slotID, audio, depth, &result.pieces, &result.boundHit);
        if (hr != 0) {
            char code[24];
            std::snprintf(code, sizeof code, "result 0x%08X", static_cast<unsigned>(hr));
            result.unresolved = kAafCompositionRefused;
            result.pieces.clear();
            mSlotRefusals[std::make_pair(mob, slotID)] = mRefusal.empty() ? code : mRefusal;
        }
        mRefusal.swap(refusal);
        mInlinedSequences.swap(inlined);
    }
    WalkedSlot& stored = mWalkedSlots[key];
    stored = std::move(result);
    return stored;
}

std::int32_t AAF_Composition::WalkSlotPieces(const IAAFObjectPtr& slot, std::int32_t id, bool audio, int depth,
                                             std::vector<AAF_SegmentInfo>* pieces, bool* boundHit)
{
    IAAFObjectPtr segment, scope;
    std::int64_t length = 0;
    std::int32_t result = SlotSegment(slot, id, audio, &segment, &length);
    if (result != 0)
        return result;
    std::vector<const AAF_Track*> layers;
    AAF_TrackList list;
    list.length = length;
    AAF_Track track;
    if (!audio && segment->QueryInterface(AafInterface::NestedScope, &scope) == AAF_S_OK) {
        if ((result = WalkNestedScope(scope, id, Wrapped(std::int64_t(id) - 1), &list, depth, boundHit)) != 0)
            return result;
        for (const auto& layer : list.tracks)
            layers.push_back(layer.get());
    } else {
        if ((result = WalkSegment(segment, id, &track, audio)) != 0 ||
            (result = FinishTrack(&track, audio, depth, boundHit)) != 0)
            return MapFailure(result);
        if (audio) {
            pieces->swap(track.segments);
            return 0;
        }
        layers.push_back(&track);
    }
    // Pictures as the editor shows them: the layers over each other, and a
    // scope reference with nothing below it black.
    *pieces = FlattenLayers(layers);
    return 0;
}

std::int32_t AAF_Composition::WalkComponents(const IAAFObjectPtr& sequence, std::int32_t slotNumber, AAF_Track* track,
                                             bool audio, int depth)
{
    std::uint32_t count = 0;
    HRESULT hr = sequence->CountComponents(&count);
    if (AafFailed(hr))
        return Refuse(hr, "the sequence's components cannot be counted", Place(slotNumber), sequence);
    for (std::uint32_t i = 0; i < count; ++i) {
        IAAFObjectPtr component;
        if (AafFailed(hr = sequence->GetComponentAt(i, &component)))
            return Refuse(hr, "IAAFSequence::GetComponentAt failed", Place(slotNumber, i), sequence);
        std::int32_t result = WalkComponent(component, i, slotNumber, track, audio, depth);
        if (result != 0)
            return result;
    }
    return 0;
}

std::int32_t AAF_Composition::WalkComponent(IAAFObjectPtr component, long long i, std::int32_t slotNumber,
                                            AAF_Track* track, bool audio, int depth, bool effectInput)
{
    AAF_SegmentInfo record;
    record.slotNumber = slotNumber;
    record.isEffectInput = effectInput ? 1 : 0;
    IAAFObjectPtr q;
    HRESULT hr;
    const std::string at = Place(slotNumber, i);
    if (AafFailed(hr = component->GetLength(&record.length)))
        return Refuse(hr, "the component has no length", at, component);
    if (record.length < 0)
        return RefuseLength("a negative length", slotNumber, i, record.length, component);
    record.workLength = record.length;
    // A Selector stands for the segment it selects, for its length.
    if (AafFailed(hr = Selected(&component)))
        return Refuse(hr, "the Selector's selected segment cannot be read", at, component);
    if (component->QueryInterface(AafInterface::OperationGroup, &q) == AAF_S_OK) {
        IAAFObjectPtr rendering;
        if (!AafFailed(q->GetRender(&rendering))) {
            if (AafFailed(hr = ResolveRendering(rendering, &record)))
                return Refuse(hr, "the effect's rendering names no source", at, rendering);
            return AppendPiece(record, i, slotNumber, track, component);
        }
        // The input that plays in the effect's place: through effects over
        // it that pass their input through too.
        IAAFObjectPtr input, inner, sequence, clip;
        if (AafFailed(hr = PassThroughInput(q, record.length, &input)))
            return Refuse(hr, "the effect's input cannot be read", at, q);
        for (int hops = 0; input && hops < kMaxEffectNesting &&
                           input->QueryInterface(AafInterface::OperationGroup, &inner) == AAF_S_OK;
             ++hops)
            if (AafFailed(hr = PassThroughInput(inner, record.length, &input)))
                return Refuse(hr, "the effect's input cannot be read", at, inner);
        if (input && input->Offers(AafInterface::OperationGroup))
            input.reset();  // effects over effects deeper than any editor nests them
        if (input && input->QueryInterface(AafInterface::Sequence, &sequence) == AAF_S_OK) {
            if (depth < kMaxEffectNesting) {
                // A sequence inside the effect: its pieces take the
                // effect's place on the track.
                NotePassedEffect(q, at);
                std::int32_t result = InnerSequence(sequence, slotNumber, audio, depth, at, &record);
                return result != 0 ? result : AppendPiece(record, i, slotNumber, track, component);
            }
            input.reset();
        } else if (input) {
            // One clip (a filler, a scope reference...) under the effect:
            // it plays in the effect's place, for the same length.
            NotePassedEffect(q, at);
            return WalkComponent(input, i, slotNumber, track, audio, depth + 1, true);
        }
        if (!audio)
            return Refuse(kAafVideoRenderingMissing, "a video effect has no rendering", at, q,
                          WhyNotPassedThrough(q, record.length, depth));
        // A sound effect that retimes or changes its one clip: the clip as
        // it is.
        std::uint32_t inputs = 0;
        if (AafFailed(hr = q->CountSourceSegments(&inputs)))
            return Refuse(hr, "the effect's inputs cannot be counted", at, q);
        if (inputs != 1)
            return Refuse(kAafAudioTrackEffectError,
                          "an audio effect without rendering has " + std::to_string(inputs) + " inputs", at, q);
        if (AafFailed(hr = q->GetInputSegmentAt(0, &input)))
            return Refuse(hr, "the effect's input cannot be read", at, q);
        if (input->QueryInterface(AafInterface::SourceClip, &clip) != AAF_S_OK)
            return Refuse(kAafAudioTrackEffectError,
                          "an audio effect without rendering has an input that is no source clip", at, input);
        aafSourceRef_t ref;
        if (AafFailed(hr = clip->GetSourceReference(&ref)))
            return Refuse(hr, "the effect's input names no source", at, clip);
        FillFromClip(ref, &record);
        record.isEffectInput = 1;
        NotePassedEffect(q, at);
    } else if (component->QueryInterface(AafInterface::Transition, &q) == AAF_S_OK) {
        record.isTransition = 1;
        IAAFObjectPtr group, rendering;
        bool cut = false;
        std::int64_t cutPoint = 0;
        if (!AafFailed(q->GetOperationGroup(&group))) {
            if (!AafFailed(group->GetRender(&rendering))) {
                if (AafFailed(hr = ResolveRendering(rendering, &record)))
                    return Refuse(hr, "the transition's rendering names no source", at, rendering);
            } else if (!audio) {
                // Without the effect an editor cuts from the piece before
                // to the piece after at the transition's cut point.
                cut = true;
                if (AafFailed(q->GetCutPoint(&cutPoint)))
                    cutPoint = record.length / 2;
                cutPoint = std::min(std::max<std::int64_t>(cutPoint, 0), record.length);
                NoteCutTransition(group, at);
            }
            // A sound transition without rendering (a cross-fade) keeps no
            // source: it is silent for its length.
        }
        if (!track->segments.empty()) {
            AAF_SegmentInfo& before = track->segments.back();
            if (before.length < record.length)
                return RefuseLength("a transition longer than the segment before it", slotNumber, i, record.length,
                                    component);
            // The piece before gives way to the transition, or up to the
            // cut; the piece after starts workLength later in its source.
            const std::int64_t overlap = cut ? record.length - cutPoint : record.length;
            before.length -= overlap;
            before.workLength -= overlap;
            if (cut) {
                record.length = 0;
                record.workLength = cutPoint;
            }
        } else if (cut) {
            // Nothing before it: nothing plays up to the cut.
            record.length = record.workLength = cutPoint;
            record.isFiller = 1;
        }
    } else if (component->QueryInterface(AafInterface::ScopeReference, &q) == AAF_S_OK) {
        record.isScopeReference = 1;
        // Sound has no layers: nothing below it plays.
        record.isFiller = audio ? 1 : 0;
    } else if (component->QueryInterface(AafInterface::Filler, &q) == AAF_S_OK) {
        record.isFiller = 1;
    } else if (component->QueryInterface(AafInterface::SourceClip, &q) == AAF_S_OK) {
        aafSourceRef_t ref;
        if (AafFailed(hr = q->GetSourceReference(&ref)))
            return Refuse(hr, "the source clip names no source", at, q);
        FillFromClip(ref, &record);
    } else if (component->QueryInterface(AafInterface::Sequence, &q) == AAF_S_OK) {
        // A sequence inside the sequence (a nested track): its pieces at
        // their places.
        if (depth < kAafMaxCompositionDepth) {
            std::int32_t result = InnerSequence(q, slotNumber, audio, depth, at, &record);
            if (result != 0)
                return result;
        } else {
            record.unresolved = kAafSequenceTooDeep;
        }
    }
    // Anything else (an edge code, an event, a pulldown, an essence
    // group, a class the file defines as a segment...): no source, no
    // flag.
    return AppendPiece(record, i, slotNumber, track, component);
}

std::int32_t AAF_Composition::WalkNestedScope(const IAAFObjectPtr& scope, std::int32_t id, std::int32_t base,
                                              AAF_TrackList* list, int depth, bool* boundHit)
{
    if (!list)
        return Refuse(kAafNoCompositionDetails, "no track list", Place(id), scope);
    std::uint32_t count = 0;
    HRESULT hr = scope->CountSegments(&count);
    if (AafFailed(hr))
        return MapFailure(Refuse(hr, "the nested scope's layers cannot be counted", Place(id), scope));
    for (std::uint32_t i = 0; i < count; ++i) {
        auto track = std::make_unique<AAF_Track>();
        track->number = Wrapped(std::int64_t(i) + id - base);
        track->length = list->length;
        const std::string at = Place(id) + ", layer " + std::to_string(i);
        IAAFObjectPtr layer, sequence;
        if (AafFailed(hr = scope->GetSegmentAt(i, &layer)))
            return MapFailure(Refuse(hr, "IAAFNestedScope::GetSegmentAt failed", at, scope));
        if (AafFailed(hr = Selected(&layer)))
            return MapFailure(Refuse(hr, "the Selector's selected segment cannot be read", at, layer));
        if (AafFailed(hr = layer->QueryInterface(AafInterface::Sequence, &sequence)))
            return MapFailure(Refuse(hr, "a nested scope's layer is no sequence", at, layer));
        std::int32_t result = WalkComponents(sequence, Wrapped(std::int64_t(id) + i), track.get(), false, 0);
        if (result != 0 || (result = FinishTrack(track.get(), false, depth, boundHit)) != 0)
            return MapFailure(result);
        track->isVideo = 1;
        list->AddFront(std::move(track));
    }
    return 0;
}

std::int32_t AAF_Composition::WalkMasterMob(const IAAFObjectPtr& mob, AAF_TrackList* list)
{
    if (!mob || !list)
        return Refuse(kAafEFail, "no master mob or no track list", "the first master mob");
    std::vector<IAAFObjectPtr> slots;
    HRESULT hr = mob->GetSlots(&slots);
    if (AafFailed(hr))
        return Refuse(hr, "its slots cannot be read", "the first master mob", mob);
    for (std::size_t index = 0; index < slots.size(); ++index) {
        const IAAFObjectPtr& slot = slots[index];
        std::int32_t slotID = 0;
        std::uint32_t physical = 0;
        const std::string at = "the master mob's slot at index " + std::to_string(index);
        if (AafFailed(hr = slot->GetSlotID(&slotID)) || AafFailed(hr = slot->GetPhysicalNum(&physical)))
            return Refuse(hr, "the slot's ID or physical track number cannot be read", at, slot);
        if (!slot->Offers(AafInterface::TimelineMobSlot))
            continue;
        bool picture = false, sound = false;
        if (AafFailed(hr = slot->IsPictureKind(&picture)))
            return Refuse(hr, "the slot's data kind cannot be read", Place(slotID), slot);
        if (!picture && AafFailed(hr = slot->IsSoundKind(&sound)))
            return Refuse(hr, "the slot's data kind cannot be read", Place(slotID), slot);
        if (!picture && !sound)
            continue;
        IAAFObjectPtr segment, clip, sequence;
        if (AafFailed(hr = slot->GetSegment(&segment)))
            return Refuse(hr, "IAAFMobSlot::GetSegment failed", Place(slotID), slot);
        // Media in several forms: the first.
        if (AafFailed(hr = FirstChoice(&segment)))
            return Refuse(hr, "the essence group's first choice cannot be read", Place(slotID), segment);
        std::int32_t number = static_cast<std::int32_t>(physical);
        if (segment && segment->QueryInterface(AafInterface::SourceClip, &clip) == AAF_S_OK) {
            if (AafFailed(hr = AddMasterClip(clip, number, slotID, sound, list)))
                return Refuse(hr, "the master clip cannot be resolved", Place(slotID), clip);
        } else if (segment && segment->QueryInterface(AafInterface::Sequence, &sequence) == AAF_S_OK) {
            // A component that fails moves the walk on to the next one;
            // the slot ends with the result of the last call made for it.
            std::uint32_t count = 0;
            hr = sequence->CountComponents(&count);
            if (AafFailed(hr))
                count = 0;
            long long last = -1;
            for (std::uint32_t i = 0; i < count; ++i) {
                IAAFObjectPtr component;
                std::int64_t length = 0;
                last = i;
                if (AafFailed(hr = sequence->GetComponentAt(i, &component)) ||
                    AafFailed(hr = component->GetLength(&length)))
                    continue;
                if (AafFailed(hr = FirstChoice(&component)))
                    continue;
                if (length <= 0 || !component || component->QueryInterface(AafInterface::SourceClip, &clip) != AAF_S_OK)
                    continue;
                hr = AddMasterClip(clip, number, slotID, sound, list);
                if (!AafFailed(hr))
                    break;
            }
            if (hr != 0)
                return Refuse(hr, "the master mob's sequence gives no master clip", Place(slotID, last), sequence);
        }
    }
    return 0;
}

std::int32_t AAF_Composition::AddMasterClip(const IAAFObjectPtr& clip, std::int32_t number, std::int32_t slotID,
                                            bool isSound, AAF_TrackList* list)
{
    std::int64_t length = 0;
    IAAFObjectPtr mob;
    AAF_SegmentInfo segment;
    HRESULT hr;
    if (AafFailed(hr = clip->GetLength(&length)) || AafFailed(hr = clip->ResolveRef(&mob)) ||
        AafFailed(hr = mob->GetMobID(&segment.sourceMobID)))
        return hr;
    auto track = std::make_unique<AAF_Track>();
    track->number = number;
    track->length = length;
    segment.workLength = segment.length = length;
    segment.sourceSlotID = slotID;
    segment.slotNumber = number;
    track->segments.push_back(segment);
    (isSound ? track->isAudio : track->isVideo) = 1;
    list->AddBack(std::move(track));
    return 0;
}

std::int32_t AAF_Composition::FlattenVideoTracks()
{
    if (!trackList)
        return kAafNoCompositionDetails;
    // The layers are the tracks marked video, in list order, wherever the
    // sound tracks stand among them.
    std::vector<const AAF_Track*> layers;
    for (const auto& t : trackList->tracks)
        if (t->isVideo)
            layers.push_back(t.get());
    if (layers.empty())
        return 0;
    auto video = std::make_unique<AAF_Track>();
    video->number = 0;
    video->length = trackList->length;
    video->isVideo = 1;
    video->segments = FlattenLayers(layers);
    videoTrack = std::move(video);
    if (layers.size() == 1) {
        for (std::size_t i = trackList->Count(); i-- > 0;)
            if (trackList->At(i)->isVideo)
                trackList->RemoveAt(i);
    }
    return 0;
}

std::int32_t AAF_Composition::TakeFirstVideoTrack()
{
    if (!trackList)
        return kAafNoCompositionDetails;
    for (std::size_t i = 0; i < trackList->Count(); ++i)
        if (trackList->At(i)->isVideo) {
            videoTrack = trackList->RemoveAt(i);
            return 0;
        }
    return kAafToolkitError;
}
