// Building the tracks of the top mob and flattening the video layers.
#include "omek/avid/AAFComposition.h"

#include "platform/qemlog/OmekLog.h"

#include <deque>
#include <iterator>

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

}  // namespace

std::int32_t AAF_Composition::BuildTracks()
{
    mRefusal.clear();
    std::int32_t hr = BuildSteps();
    if (hr != 0)
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           "vrel/omek/aaf_composition: AAF_Composition::BuildTracks - failed with 0x%08X: %s", hr,
                           mRefusal.empty() ? "no reason noted" : mRefusal.c_str());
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
                   (detail.empty() ? "" : detail + ", ") + code + "): the composition is refused";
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
                base = id - 1;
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

std::int32_t AAF_Composition::WalkSlot(const IAAFObjectPtr& slot, std::int32_t id, std::int32_t base,
                                       AAF_TrackList* list, bool audio)
{
    if (!list)
        return Refuse(kAafNoCompositionDetails, "no track list", Place(id), slot);
    IAAFObjectPtr segment, component, scope;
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
        AafFailed(hr = component->GetLength(&list->length)))
        return failed(hr, "the slot's segment has no length", segment);
    if (list->length < 0)
        return RefuseLength("a negative slot length", id, 0, list->length, segment);
    // An effect without rendering over the whole slot (an audio pan over a
    // track) that passes its one input through: the slot plays its input.
    for (int hops = 0; hops < kMaxEffectNesting; ++hops) {
        IAAFObjectPtr group, input;
        if (segment->QueryInterface(AafInterface::OperationGroup, &group) != AAF_S_OK)
            break;
        if (AafFailed(hr = PassThroughInput(group, list->length, &input)))
            return failed(hr, "the effect's input cannot be read", group);
        if (!input || !(input->Offers(AafInterface::Sequence) || input->Offers(AafInterface::OperationGroup) ||
                        input->Offers(AafInterface::NestedScope)))
            break;
        NotePassedEffect(group, Place(id));
        segment = input;
    }
    if (!audio && segment->QueryInterface(AafInterface::NestedScope, &scope) == AAF_S_OK)
        return WalkNestedScope(scope, id, base, list);
    if (!segment->Offers(AafInterface::Sequence))
        GlobalOmekLog.Logf(OmekLogWarning, __LINE__,
                           "vrel/omek/aaf_composition: AAF_Composition::BuildTracks - %s: %s (%s) holds a %s, no "
                           "sequence: its track is empty",
                           mFileName.c_str(), Place(id).c_str(), audio ? "sound" : "picture",
                           segment->ClassName().c_str());
    auto track = std::make_unique<AAF_Track>();
    track->number = id - base;
    track->length = list->length;
    std::int32_t result = WalkSequence(segment, id, track.get(), audio);
    if (result != 0)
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

// Walks the components of a sequence into track (steps 5 to 8).
std::int32_t AAF_Composition::WalkSequence(const IAAFObjectPtr& segment, std::int32_t slotNumber, AAF_Track* track,
                                           bool audio)
{
    IAAFObjectPtr sequence;
    if (segment->QueryInterface(AafInterface::Sequence, &sequence) != AAF_S_OK)
        return 0;  // no sequence: the track stays empty
    return WalkComponents(sequence, slotNumber, track, audio, 0);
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

void AAF_Composition::NotePassedEffect(const IAAFObjectPtr& group, const std::string& where)
{
    IAAFObjectPtr definition;
    std::wstring wide;
    aafUID_t id;
    std::string name;
    if (!AafFailed(group->GetOperationDefinition(&definition)) && !AafFailed(definition->GetName(&wide)) &&
        !wide.empty())
        name = "\"" + AafNarrowPath(wide) + "\"";
    else if (!AafFailed(group->GetOperationID(&id)))
        name = "of operation " + aafsdk::AafHex(id.bytes, 16);
    else
        name = "that names no operation";
    if (!mPassedOperations.insert(name).second)
        return;
    GlobalOmekLog.Logf(OmekLogWarning, __LINE__,
                       "vrel/omek/aaf_composition: AAF_Composition::BuildTracks - %s: an effect %s has no rendering; "
                       "such effects play their one input without the effect (first in %s)",
                       mFileName.c_str(), name.c_str(), where.c_str());
}

bool AAF_Composition::PieceAt(IAAFObjectPtr* piece, std::int64_t* offset) const
{
    for (int hops = 0; hops < kMaxEffectNesting; ++hops) {
        std::int64_t length = 0;
        IAAFObjectPtr q, input;
        if (AafFailed(Selected(piece)) || AafFailed((*piece)->GetLength(&length)) || *offset < 0 || *offset >= length)
            return false;
        if ((*piece)->QueryInterface(AafInterface::OperationGroup, &q) == AAF_S_OK) {
            if (AafFailed(PassThroughInput(q, length, &input)) || !input)
                return false;
            *piece = input;
            continue;
        }
        if ((*piece)->QueryInterface(AafInterface::Sequence, &q) != AAF_S_OK)
            return true;
        std::uint32_t count = 0;
        if (AafFailed(q->CountComponents(&count)))
            return false;
        // A transition overlaps the segments around it.
        std::int64_t at = 0;
        bool found = false;
        for (std::uint32_t i = 0; i < count && !found; ++i) {
            IAAFObjectPtr component;
            std::int64_t componentLength = 0;
            if (AafFailed(q->GetComponentAt(i, &component)) || AafFailed(component->GetLength(&componentLength)))
                return false;
            if (component->Offers(AafInterface::Transition)) {
                at -= componentLength;
            } else if (*offset < at + componentLength) {
                *offset -= at;
                *piece = component;
                found = true;
            } else {
                at += componentLength;
            }
        }
        if (!found)
            return false;
    }
    return false;
}

void AAF_Composition::ResolveComposition(AAF_SegmentInfo* record, bool audio) const
{
    for (int depth = 0;; ++depth) {
        auto composition = mCompositionMobs.find(record->sourceMobID);
        if (composition == mCompositionMobs.end())
            return;  // a master mob (or a mob the lookups find no media of)
        if (depth == kAafMaxCompositionDepth) {
            record->unresolved = kAafCompositionTooDeep;
            return;
        }
        // The composition's slot of the clip's slot ID and kind.
        IAAFObjectPtr slot, piece, q;
        std::uint32_t count = 0;
        if (AafFailed(composition->second->CountSlots(&count)))
            count = 0;
        for (std::uint32_t i = 0; i < count && !slot; ++i) {
            IAAFObjectPtr candidate;
            std::int32_t id = 0;
            bool kind = false;
            if (!AafFailed(composition->second->GetSlotAt(i, &candidate)) && !AafFailed(candidate->GetSlotID(&id)) &&
                id == record->sourceSlotID && !AafFailed(IsKind(candidate, audio, &kind)) && kind)
                slot = candidate;
        }
        if (!slot) {
            record->unresolved = kAafCompositionNoSlot;
            return;
        }
        std::int64_t offset = record->sourceStart;
        if (AafFailed(slot->GetSegment(&piece)) || !PieceAt(&piece, &offset)) {
            record->unresolved = kAafCompositionNoMedia;
            return;
        }
        if (piece->QueryInterface(AafInterface::Filler, &q) == AAF_S_OK) {
            // The composition has a gap there: so does the clip.
            record->isFiller = 1;
            record->sourceMobID = AAF_MobID();
            record->sourceSlotID = 0;
            record->sourceStart = 0;
            return;
        }
        aafSourceRef_t ref;
        if (piece->QueryInterface(AafInterface::SourceClip, &q) != AAF_S_OK || AafFailed(q->GetSourceReference(&ref)) ||
            __builtin_add_overflow(ref.startTime, offset, &ref.startTime)) {
            record->unresolved = kAafCompositionNoMedia;
            return;
        }
        FillFromClip(ref, record);
    }
}

std::int32_t AAF_Composition::WalkComponents(const IAAFObjectPtr& sequence, std::int32_t slotNumber, AAF_Track* track,
                                             bool audio, int depth)
{
    std::uint32_t count = 0;
    HRESULT hr = sequence->CountComponents(&count);
    if (AafFailed(hr))
        return Refuse(hr, "the sequence's components cannot be counted", Place(slotNumber), sequence);
    // Places a record after the track's last segment (cut by a transition
    // before it).
    const auto append = [&](AAF_SegmentInfo record, long long i, const IAAFObjectPtr& component) -> std::int32_t {
        if (!track->segments.empty()) {
            const AAF_SegmentInfo& last = track->segments.back();
            record.position = last.position + last.length;  // the end of the last, checked below
            if (last.isTransition) {
                if (record.length < last.workLength ||
                    __builtin_add_overflow(record.sourceStart, last.workLength, &record.sourceStart))
                    return RefuseLength("a transition longer than the segment after it", slotNumber, i,
                                        last.workLength, component);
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
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        AAF_SegmentInfo record;
        record.slotNumber = slotNumber;
        IAAFObjectPtr component, q;
        const std::string at = Place(slotNumber, i);
        if (AafFailed(hr = sequence->GetComponentAt(i, &component)))
            return Refuse(hr, "IAAFSequence::GetComponentAt failed", at, sequence);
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
                ResolveComposition(&record, audio);
            } else {
                // The input that plays in the effect's place: through
                // effects over it that pass their input through too.
                IAAFObjectPtr input, inner, nested, clip;
                if (AafFailed(hr = PassThroughInput(q, record.length, &input)))
                    return Refuse(hr, "the effect's input cannot be read", at, q);
                for (int hops = 0; input && hops < kMaxEffectNesting &&
                                   input->QueryInterface(AafInterface::OperationGroup, &inner) == AAF_S_OK;
                     ++hops)
                    if (AafFailed(hr = PassThroughInput(inner, record.length, &input)))
                        return Refuse(hr, "the effect's input cannot be read", at, inner);
                if (input && input->QueryInterface(AafInterface::Sequence, &nested) == AAF_S_OK &&
                    depth < kMaxEffectNesting) {
                    // A sequence inside the effect: its components take the
                    // effect's place on the track; what they leave of the
                    // effect's length is a gap. Each object has one owner:
                    // a sequence met twice is a loop of references.
                    if (!mInlinedSequences.insert(nested.get()).second)
                        return Refuse(kAafToolkitError, "a sequence inside an effect is met a second time", at, nested);
                    NotePassedEffect(q, at);
                    const AAF_SegmentInfo* last = track->segments.empty() ? nullptr : &track->segments.back();
                    const std::int64_t end = (last ? last->End() - (last->isTransition ? last->workLength : 0) : 0) +
                                             record.length;
                    std::int32_t result = WalkComponents(nested, slotNumber, track, audio, depth + 1);
                    if (result != 0)
                        return result;
                    const std::int64_t reached = track->segments.empty() ? 0 : track->segments.back().End();
                    if (reached < end) {
                        AAF_SegmentInfo gap;
                        gap.slotNumber = slotNumber;
                        gap.isFiller = 1;
                        gap.length = gap.workLength = end - reached;
                        if ((result = append(gap, i, component)) != 0)
                            return result;
                    }
                    continue;
                }
                if (!audio)
                    return Refuse(kAafVideoRenderingMissing, "a video effect has no rendering", at, q);
                std::uint32_t inputs = 0;
                if (AafFailed(hr = q->CountSourceSegments(&inputs)))
                    return Refuse(hr, "the effect's inputs cannot be counted", at, q);
                if (inputs != 1)
                    return Refuse(kAafAudioTrackEffectError,
                                  "an audio effect without rendering has " + std::to_string(inputs) + " inputs", at, q);
                // The one input as it is, or the clip inside effects over it
                // that pass it through.
                if (!input && AafFailed(hr = q->GetInputSegmentAt(0, &input)))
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
                ResolveComposition(&record, audio);
            }
        } else if (component->QueryInterface(AafInterface::Transition, &q) == AAF_S_OK) {
            record.isTransition = 1;
            if (!track->segments.empty()) {
                if (track->segments.back().length < record.length)
                    return RefuseLength("a transition longer than the segment before it", slotNumber, i,
                                        record.length, component);
                track->segments.back().length -= record.length;
                track->segments.back().workLength -= record.workLength;
            }
            IAAFObjectPtr group, rendering;
            if (!AafFailed(q->GetOperationGroup(&group))) {
                // A sound transition without rendering (a cross-fade) keeps
                // no source: it is silent for its length.
                const bool rendered = !AafFailed(group->GetRender(&rendering));
                if (!rendered && !audio)
                    return Refuse(kAafVideoRenderingMissing, "a video transition has no rendering", at, group);
                if (rendered) {
                    if (AafFailed(hr = ResolveRendering(rendering, &record)))
                        return Refuse(hr, "the transition's rendering names no source", at, rendering);
                    ResolveComposition(&record, audio);
                }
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
            ResolveComposition(&record, audio);
        }
        // Anything else (an edge code, an event, a pulldown, an essence
        // group, a class the file defines as a segment...): no source, no
        // flag.
        std::int32_t result = append(record, i, component);
        if (result != 0)
            return result;
    }
    return 0;
}

std::int32_t AAF_Composition::WalkNestedScope(const IAAFObjectPtr& scope, std::int32_t id, std::int32_t base,
                                              AAF_TrackList* list)
{
    if (!list)
        return Refuse(kAafNoCompositionDetails, "no track list", Place(id), scope);
    std::uint32_t count = 0;
    HRESULT hr = scope->CountSegments(&count);
    if (AafFailed(hr))
        return MapFailure(Refuse(hr, "the nested scope's layers cannot be counted", Place(id), scope));
    for (std::uint32_t i = 0; i < count; ++i) {
        auto track = std::make_unique<AAF_Track>();
        track->number = static_cast<std::int32_t>(i) + id - base;
        track->length = list->length;
        const std::string at = Place(id) + ", layer " + std::to_string(i);
        IAAFObjectPtr layer, sequence;
        if (AafFailed(hr = scope->GetSegmentAt(i, &layer)))
            return MapFailure(Refuse(hr, "IAAFNestedScope::GetSegmentAt failed", at, scope));
        if (AafFailed(hr = Selected(&layer)))
            return MapFailure(Refuse(hr, "the Selector's selected segment cannot be read", at, layer));
        if (AafFailed(hr = layer->QueryInterface(AafInterface::Sequence, &sequence)))
            return MapFailure(Refuse(hr, "a nested scope's layer is no sequence", at, layer));
        std::int32_t result = WalkSequence(sequence, id + static_cast<std::int32_t>(i), track.get(), false);
        if (result != 0)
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
    std::vector<AAF_Track*> layers;
    for (const auto& t : trackList->tracks)
        if (t->isVideo)
            layers.push_back(t.get());
    if (layers.empty())
        return 0;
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
    auto video = std::make_unique<AAF_Track>();
    video->number = 0;
    video->length = trackList->length;
    video->isVideo = 1;
    for (const auto& entry : result)
        video->segments.push_back(entry.second);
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
