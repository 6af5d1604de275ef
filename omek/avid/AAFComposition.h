// The AAF composition reader: opens one AAF file through our AAF SDK layer
// and turns it into plain data. At open it indexes the file source mobs
// (first locator path and essence data), the master mobs (the source mob
// behind each picture or sound slot) and chooses the top mob: the first
// composition mob used at top level, else the first master mob. Building
// the tracks walks that mob into track records and flattens the video
// layers into the one video track that is played.
#pragma once

#include "platform/sdk/aaf/AafSdk.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using AAF_MobID = aafsdk::aafMobID_t;

// The reader's own results; all have bit 27 set.
constexpr std::int32_t kAafToolkitError = static_cast<std::int32_t>(0x88000001u);
constexpr std::int32_t kAafNoCompositionDetails = static_cast<std::int32_t>(0x88000002u);
constexpr std::int32_t kAafUnsupportedAudioEffect = static_cast<std::int32_t>(0x88000003u);
constexpr std::int32_t kAafVideoRenderingMissing = static_cast<std::int32_t>(0x88000004u);
constexpr std::int32_t kAafAudioRenderingMissing = static_cast<std::int32_t>(0x88000005u);
constexpr std::int32_t kAafNoAnalyzer = static_cast<std::int32_t>(0x88000006u);
constexpr std::int32_t kAafAudioTrackEffectError = static_cast<std::int32_t>(0x88000007u);
constexpr std::int32_t kAafOwnCodeBit = 0x08000000;
constexpr std::int32_t kAafEFail = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t kAafENoInterface = static_cast<std::int32_t>(0x80004002u);
constexpr std::int32_t kAafNoMemory = static_cast<std::int32_t>(0x8009000Eu);

// What the reader keeps of one file source mob; also the two summaries.
struct AAF_EssenceInfo {
    AAF_MobID mobID;
    std::wstring path;  // empty stands for "no path"
    bool hasPath = false;
    aafsdk::aafRational_t sampleRate{1, 1};
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // a frame height: doubled for separate fields
    aafsdk::aafUID_t compression;
    std::int32_t resolutionID = 0;
    // The frame layout of a picture descriptor (0 full frame, 1 separate
    // fields, 2 one field, 3 mixed fields); -1 when there is none.
    std::int32_t frameLayout = -1;
};

// Why a piece that names a composition (a sub-clip) or holds sequences
// did not lead to media.
enum AAF_Unresolved : std::uint8_t {
    kAafResolved = 0,
    kAafCompositionTooDeep,     // compositions nested deeper than kAafMaxCompositionDepth, or one inside itself
    kAafCompositionNoSlot,      // no slot of the clip's slot ID and kind
    kAafCompositionNoMedia,     // the composition's slot plays nothing there (past its end)
    kAafCompositionRefused,     // the composition's slot cannot be played (an effect that cannot play...)
    kAafSequenceTooDeep,        // sequences inside sequences nested deeper than kAafMaxCompositionDepth
};
// How deep clips that name compositions, and sequences inside sequences,
// are followed.
constexpr int kAafMaxCompositionDepth = 16;

// One piece of a track, in edit units of its slot.
struct AAF_SegmentInfo {
    AAF_MobID sourceMobID;
    std::int64_t workLength = 0;
    std::int32_t sourceSlotID = 0;
    std::int64_t sourceStart = 0;
    std::int64_t position = 0;
    std::int64_t length = 0;
    std::int32_t slotNumber = 0;
    std::uint8_t isTransition = 0;
    std::uint8_t isScopeReference = 0;
    std::uint8_t isFiller = 0;
    std::uint8_t isEffectInput = 0;
    // A piece whose media was not found, and why; for a composition,
    // sourceMobID and sourceSlotID then name the composition's slot where
    // the search stopped (and sourceStart the place in it).
    std::uint8_t unresolved = kAafResolved;
    // While a track is walked: the piece stands for a window (from
    // sourceStart, for length) of the pieces of an inner sequence, held by
    // the reader under this index; -1 for every other piece.
    std::int32_t inner = -1;

    std::int64_t End() const { return position + length; }
};

struct AAF_Track {
    std::int32_t number = 0;
    std::int64_t length = 0;
    std::uint8_t isAudio = 0;
    std::uint8_t isVideo = 0;
    std::vector<AAF_SegmentInfo> segments;
};
using AAF_TrackPtr = std::unique_ptr<AAF_Track>;

class AAF_TrackList {
public:
    std::vector<AAF_TrackPtr> tracks;
    std::int64_t length = 0;

    void AddBack(AAF_TrackPtr track) { tracks.push_back(std::move(track)); }
    void AddFront(AAF_TrackPtr track) { tracks.insert(tracks.begin(), std::move(track)); }
    AAF_Track* At(std::size_t index) const { return index < tracks.size() ? tracks[index].get() : nullptr; }
    AAF_TrackPtr RemoveAt(std::size_t index);
    std::size_t Count() const { return tracks.size(); }
};

struct AAF_CompositionWalker {
    std::int64_t startTimecode = 0;
};

struct AAF_MasterMobWalker {
    AAF_TrackList* trackList = nullptr;
};

class AAF_Composition {
public:
    AAF_Composition();
    ~AAF_Composition();
    AAF_Composition(const AAF_Composition&) = delete;
    AAF_Composition& operator=(const AAF_Composition&) = delete;

    std::int32_t Open(const wchar_t* path);
    std::int32_t BuildTracks();
    void Close();

    // The first locator path of the file mob behind (mob, slot); null when
    // none. Valid until the reader is destroyed.
    const wchar_t* GetMediaPath(AAF_MobID mobID, std::int32_t slotID) const;
    bool GetEssenceInfo(AAF_MobID mobID, std::int32_t slotID, aafsdk::aafRational_t* sampleRate,
                        std::uint32_t* width, std::uint32_t* height, aafsdk::aafUID_t* compression,
                        std::int32_t* resolutionID, std::int32_t* frameLayout = nullptr) const;
    // Why a piece that is no filler has no media path, for the log line
    // that says it is played as black or silence.
    std::string WhyNoMedia(const AAF_SegmentInfo& segment) const;
    // The file given to Open, for log lines.
    const std::string& FileName() const { return mFileName; }

    // Read access for the timeline.
    bool sdkLoaded = false;
    AAF_EssenceInfo audioInfo;
    AAF_EssenceInfo videoInfo;
    std::int32_t mode = 0;
    std::unique_ptr<AAF_TrackList> trackList;
    AAF_TrackPtr videoTrack;
    std::unique_ptr<AAF_CompositionWalker> compositionWalker;
    std::unique_ptr<AAF_MasterMobWalker> masterMobWalker;
    std::int64_t StartTimecode() const { return compositionWalker ? compositionWalker->startTimecode : 0; }

    // Indexes built at open.
    std::map<AAF_MobID, std::unique_ptr<AAF_EssenceInfo>> fileMobs;
    std::map<AAF_MobID, std::unique_ptr<std::map<std::int32_t, AAF_MobID>>> masterMobs;

    // The walks (public for the tests of single steps).
    std::int32_t WalkComposition(const aafsdk::IAAFObjectPtr& mob, AAF_TrackList* list);
    std::int32_t WalkMasterMob(const aafsdk::IAAFObjectPtr& mob, AAF_TrackList* list);
    std::int32_t FlattenVideoTracks();
    std::int32_t TakeFirstVideoTrack();

private:
    std::int32_t OpenSteps(const wchar_t* path);
    std::int32_t BuildSteps();
    std::int32_t IndexFileMobs();
    std::int32_t IndexMasterMobs();
    std::int32_t ChooseTopMob();
    void ReadDescriptor(const aafsdk::IAAFObjectPtr& descriptor, AAF_EssenceInfo* record);
    const AAF_EssenceInfo* FindEssence(const AAF_MobID& mobID, std::int32_t slotID) const;

    std::int32_t WalkSlot(const aafsdk::IAAFObjectPtr& slot, std::int32_t id, std::int32_t base,
                          AAF_TrackList* list, bool audio);
    // The segment a slot plays: through Selectors and effects over the
    // whole slot that pass their one input through; length is the slot's.
    std::int32_t SlotSegment(const aafsdk::IAAFObjectPtr& slot, std::int32_t id, bool audio,
                             aafsdk::IAAFObjectPtr* segment, std::int64_t* length);
    // A slot's segment into track: a sequence's components in order, any
    // other segment as the one piece of the track.
    std::int32_t WalkSegment(const aafsdk::IAAFObjectPtr& segment, std::int32_t slotNumber, AAF_Track* track,
                             bool audio);
    // The components of a sequence into track; depth counts the sequences
    // around it that were walked into the same track.
    std::int32_t WalkComponents(const aafsdk::IAAFObjectPtr& sequence, std::int32_t slotNumber, AAF_Track* track,
                                bool audio, int depth);
    // One component (index in its sequence) into track. effectInput: it
    // plays in the place of an effect without rendering.
    std::int32_t WalkComponent(aafsdk::IAAFObjectPtr component, long long index, std::int32_t slotNumber,
                               AAF_Track* track, bool audio, int depth, bool effectInput = false);
    // Places a piece after the track's last one (cut by a transition
    // before it).
    std::int32_t AppendPiece(AAF_SegmentInfo record, long long index, std::int32_t slotNumber, AAF_Track* track,
                             const aafsdk::IAAFObjectPtr& component);
    // A sequence inside a sequence (or inside an effect in its place):
    // walks it into pieces of its own and makes record stand for them.
    std::int32_t InnerSequence(const aafsdk::IAAFObjectPtr& sequence, std::int32_t slotNumber, bool audio, int depth,
                               const std::string& where, AAF_SegmentInfo* record);
    // Replaces the pieces that stand for inner sequences by the pieces of
    // their windows; what a window leaves of its length is a gap.
    void ExpandInner(std::vector<AAF_SegmentInfo>* pieces) const;
    // Replaces each piece that names a composition mob (a sub-clip) by
    // the pieces that composition's slot of the piece's slot ID and kind
    // plays over the piece's range. depth counts the compositions around
    // the pieces; boundHit is set when the depth bound cut a search short.
    std::int32_t ResolveCompositions(std::vector<AAF_SegmentInfo>* pieces, bool audio, int depth, bool* boundHit);
    // A track's pieces after its walk: inner sequences and compositions.
    std::int32_t FinishTrack(AAF_Track* track, bool audio, int depth, bool* boundHit);
    // The pieces a composition's slot plays (from 0), walked once a file
    // and kept; a slot being walked that is met again (a composition inside
    // itself) resolves as too deep.
    struct WalkedSlot {
        bool walking = false;
        bool boundHit = false;
        int depth = 0;
        std::uint8_t unresolved = kAafResolved;
        std::vector<AAF_SegmentInfo> pieces;
    };
    // A composition's slot walked into the pieces it plays (its layers
    // flattened).
    std::int32_t WalkSlotPieces(const aafsdk::IAAFObjectPtr& slot, std::int32_t id, bool audio, int depth,
                                std::vector<AAF_SegmentInfo>* pieces, bool* boundHit);
    const WalkedSlot& WalkCompositionSlot(const AAF_MobID& mob, const aafsdk::IAAFObjectPtr& composition,
                                          std::int32_t slotID, bool audio, int depth);
    // The input that stands for an effect without rendering of the given
    // length: its one input, of its own length, when the file does not
    // define its operation as one that changes timing; null for every other
    // effect (it combines inputs or retimes). Selectors of the input give
    // their selection.
    aafsdk::HRESULT PassThroughInput(const aafsdk::IAAFObjectPtr& group, std::int64_t length,
                                     aafsdk::IAAFObjectPtr* input) const;
    // Why an effect without rendering does not play its input, for the
    // refusal.
    std::string WhyNotPassedThrough(aafsdk::IAAFObjectPtr group, std::int64_t length, int depth) const;
    // Says once a file, for each operation, that its effects are played as
    // their input.
    void NotePassedEffect(const aafsdk::IAAFObjectPtr& group, const std::string& where);
    // Says once a file that picture transitions without rendering play as
    // cuts.
    void NoteCutTransition(const aafsdk::IAAFObjectPtr& group, const std::string& where);
    std::int32_t WalkNestedScope(const aafsdk::IAAFObjectPtr& scope, std::int32_t id, std::int32_t base,
                                 AAF_TrackList* list, int depth = 0, bool* boundHit = nullptr);
    std::int32_t AddMasterClip(const aafsdk::IAAFObjectPtr& clip, std::int32_t number, std::int32_t slotID,
                               bool isSound, AAF_TrackList* list);
    // The segment a Selector selects, through Selectors it selects in
    // turn (an editor plays that one); the segment itself when it is no
    // Selector.
    static aafsdk::HRESULT Selected(aafsdk::IAAFObjectPtr* segment);
    // The first choice of an EssenceGroup (a master mob's media in several
    // forms), through nested groups; the segment itself when it is no
    // group. A group without choices leaves segment null.
    static aafsdk::HRESULT FirstChoice(aafsdk::IAAFObjectPtr* segment);
    // Notes why a step stopped (what failed, where: the slot and component,
    // and the class of the object it stopped at) and returns hr; the first
    // note of an Open or a BuildTracks stays, and that call logs it once.
    std::int32_t Refuse(std::int32_t hr, const std::string& what, const std::string& where,
                        const aafsdk::IAAFObjectPtr& object = nullptr, const std::string& detail = std::string());
    std::int32_t RefuseLength(const char* what, std::int32_t slot, long long component, std::int64_t value,
                              const aafsdk::IAAFObjectPtr& object);

    aafsdk::IAAFFilePtr mFile;
    aafsdk::IAAFHeaderPtr mHeader;
    std::shared_ptr<const void> mDictionary;
    aafsdk::IAAFObjectPtr mTopMob;
    std::string mRefusal;
    std::string mFileName;
    // The composition mobs of the file by mob ID (indexed for the build).
    std::map<AAF_MobID, aafsdk::IAAFObjectPtr> mCompositionMobs;
    // The operations whose effects were played as their input (logged once).
    std::set<std::string> mPassedOperations;
    // The sequences inside sequences (or effects) walked by this walk of a
    // slot: each object has one owner, so one met twice is a loop.
    std::set<const aafsdk::IAAFObject*> mInlinedSequences;
    // The pieces of the inner sequences of this build, by the index their
    // records carry.
    std::vector<std::vector<AAF_SegmentInfo>> mInner;
    // Compositions' slots walked by this build (mob, slot ID, sound), and
    // why a slot was refused (by mob and slot ID).
    std::map<std::tuple<AAF_MobID, std::int32_t, bool>, WalkedSlot> mWalkedSlots;
    std::map<std::pair<AAF_MobID, std::int32_t>, std::string> mSlotRefusals;
    // A picture transition without rendering was said to play as a cut.
    bool mCutNoted = false;
    // The pieces sub-clips gave in this build.
    std::size_t mResolvedPieces = 0;
};
