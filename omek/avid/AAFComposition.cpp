#include "omek/avid/AAFComposition.h"

#include "platform/qemlog/OmekLog.h"
#include "platform/sdk/aaf/AafKlv.h"

#include <cstring>

using namespace aafsdk;

namespace {
const char* const kSdkLibrary = "AAFCOAPI.dll";

std::string MobText(const AAF_MobID& id)
{
    std::string out;
    char b[4];
    for (std::uint8_t byte : id.bytes) {
        std::snprintf(b, sizeof b, "%02x", byte);
        out += b;
    }
    return out;
}
}  // namespace

AAF_TrackPtr AAF_TrackList::RemoveAt(std::size_t index)
{
    if (index >= tracks.size())
        return nullptr;
    AAF_TrackPtr t = std::move(tracks[index]);
    tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(index));
    return t;
}

AAF_Composition::AAF_Composition()
{
    HRESULT hr = AAFLoad(kSdkLibrary);
    sdkLoaded = hr == AAF_S_OK || hr == AAFRESULT_DLL_ALREADY_LOADED;
}

AAF_Composition::~AAF_Composition()
{
    Close();
    compositionWalker.reset();
    masterMobWalker.reset();
    trackList.reset();
    videoTrack.reset();
    fileMobs.clear();
    masterMobs.clear();
    if (sdkLoaded)
        AAFUnload();
}

std::int32_t AAF_Composition::Open(const wchar_t* path)
{
    mRefusal.clear();
    mFileName = path ? AafNarrowPath(path) : std::string();
    std::int32_t hr = OpenSteps(path);
    if (hr != 0)
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           "vrel/omek/aaf_composition: AAF_Composition::Open - failed with 0x%08X: %s%s", hr,
                           !path ? "no path" : mRefusal.empty() ? "the file cannot be opened" : mRefusal.c_str(),
                           !path || mRefusal.empty() ? "" : ": the composition is refused");
    return hr;
}

std::int32_t AAF_Composition::OpenSteps(const wchar_t* path)
{
    if (!path)
        return kAafEFail;
    HRESULT hr = AAFFileOpenExistingRead(path, 0, &mFile);
    if (AafFailed(hr))
        return Refuse(hr, "the AAF layer refused the file (its reason is logged before)", "the file");
    hr = mFile->GetHeader(&mHeader);
    if (AafFailed(hr))
        return Refuse(hr, "IAAFFile::GetHeader failed", "the file");
    hr = mHeader->GetDictionary(&mDictionary);
    if (AafFailed(hr))
        return Refuse(hr, "IAAFHeader::GetDictionary failed", "the file");
    if ((hr = IndexFileMobs()) != 0 || (hr = IndexMasterMobs()) != 0)
        return hr;
    if ((hr = ChooseTopMob()) != 0)
        return Refuse(hr, "the top mob cannot be chosen", "the composition and master mobs");
    return 0;
}

void AAF_Composition::ReadDescriptor(const IAAFObjectPtr& descriptor, AAF_EssenceInfo* record)
{
    IAAFObjectPtr q;
    if (descriptor->QueryInterface(AafInterface::FileDescriptor, &q) == AAF_S_OK)
        q->GetSampleRate(&record->sampleRate);
    if (descriptor->QueryInterface(AafInterface::CDCIDescriptor, &q) == AAF_S_OK) {
        aafUID_t auid;
        std::memcpy(auid.bytes, kResolutionIdAuid, 16);
        std::int32_t value = 0;
        if (q->GetIntegerByAuid(auid, &value) == AAF_S_OK) {
            record->resolutionID = value;
            if (videoInfo.resolutionID == 0)
                videoInfo.resolutionID = value;
        }
    }
    if (descriptor->QueryInterface(AafInterface::DigitalImageDescriptor, &q) == AAF_S_OK) {
        std::uint32_t layout = 0;
        q->GetFrameLayout(&layout);
        record->frameLayout = static_cast<std::int32_t>(layout);
        std::uint32_t h = record->height, w = record->width;
        std::int32_t x = 0, y = 0;
        if (q->GetDisplayView(&h, &w, &x, &y) == AAF_S_OK) {
            record->height = h;
            record->width = w;
        }
        if (layout == 1)
            record->height *= 2;
        if (record->width == 1440)
            record->width = 1920;
        if (videoInfo.width == 0 && videoInfo.height == 0) {
            videoInfo.width = record->width;
            videoInfo.height = record->height;
            videoInfo.frameLayout = record->frameLayout;
        }
        q->GetCompression(&record->compression);
        static const std::uint8_t zero[4] = {};
        if (std::memcmp(videoInfo.compression.bytes, zero, 4) == 0)
            videoInfo.compression = record->compression;
        if (videoInfo.sampleRate.numerator == 1 && videoInfo.sampleRate.denominator == 1)
            videoInfo.sampleRate = record->sampleRate;
        return;
    }
    if (audioInfo.sampleRate.numerator == 1 && audioInfo.sampleRate.denominator == 1)
        audioInfo.sampleRate = record->sampleRate;
}

std::int32_t AAF_Composition::IndexFileMobs()
{
    if (!mFile)
        return kAafEFail;
    std::vector<IAAFObjectPtr> mobs;
    HRESULT hr = mHeader->GetMobs(kAAFFileMob, &mobs);
    if (AafFailed(hr))
        return Refuse(hr, "the file mobs cannot be listed", "the header");
    fileMobs.clear();
    for (const auto& mob : mobs) {
        IAAFObjectPtr sourceMob, descriptor, locator;
        if (mob->QueryInterface(AafInterface::SourceMob, &sourceMob) != AAF_S_OK)
            continue;
        std::uint32_t locators = 0;
        const char* const where = "a file source mob";
        if (AafFailed(hr = sourceMob->GetEssenceDescriptor(&descriptor)))
            return Refuse(hr, "its essence descriptor cannot be read", where, mob);
        if (AafFailed(hr = descriptor->CountLocators(&locators)))
            return Refuse(hr, "its locators cannot be counted", where, descriptor);
        if (locators == 0)
            continue;
        std::uint32_t bytes = 0;
        if (AafFailed(hr = descriptor->GetLocatorAt(0, &locator)) || AafFailed(hr = locator->GetPathBufLen(&bytes)))
            return Refuse(hr, "its first locator cannot be read", where, descriptor);
        auto record = std::make_unique<AAF_EssenceInfo>();
        if (AafFailed(hr = mob->GetMobID(&record->mobID)))
            return Refuse(hr, "its mob ID cannot be read", where, mob);
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, 0);
        if (AafFailed(hr = locator->GetPath(buffer.data(), bytes)))
            return Refuse(hr, "its locator's path cannot be read", where, locator);
        record->path = buffer.data();
        record->hasPath = true;
        ReadDescriptor(descriptor, record.get());
        AAF_MobID key = record->mobID;
        fileMobs.emplace(key, std::move(record));  // the first record of an ID stays
    }
    return 0;
}

std::int32_t AAF_Composition::IndexMasterMobs()
{
    if (!mFile)
        return kAafEFail;
    std::vector<IAAFObjectPtr> mobs;
    HRESULT hr = mHeader->GetMobs(kAAFMasterMob, &mobs);
    if (AafFailed(hr))
        return Refuse(hr, "the master mobs cannot be listed", "the header");
    masterMobs.clear();
    // The source mob a slot's clip references goes under the slot's ID
    // (the first one stays); media in several forms (an essence group)
    // gives its first choice.
    const auto add = [](std::map<std::int32_t, AAF_MobID>& slotMap, std::int32_t slotID, IAAFObjectPtr segment,
                        bool* taken) -> HRESULT {
        *taken = false;
        HRESULT result = FirstChoice(&segment);
        IAAFObjectPtr clip;
        if (AafFailed(result) || !segment || segment->QueryInterface(AafInterface::SourceClip, &clip) != AAF_S_OK)
            return result;
        aafSourceRef_t ref;
        if (AafFailed(result = clip->GetSourceReference(&ref)))
            return result;
        slotMap.emplace(slotID, ref.sourceID);
        *taken = true;
        return AAF_S_OK;
    };
    for (std::size_t m = 0; m < mobs.size(); ++m) {
        const IAAFObjectPtr& mob = mobs[m];
        std::vector<IAAFObjectPtr> slots;
        AAF_MobID key;
        const std::string where = "master mob " + std::to_string(m);
        if (AafFailed(hr = mob->GetSlots(&slots)) || AafFailed(hr = mob->GetMobID(&key)))
            return Refuse(hr, "its slots or mob ID cannot be read", where, mob);
        auto slotMap = std::make_unique<std::map<std::int32_t, AAF_MobID>>();
        for (std::size_t k = 0; k < slots.size(); ++k) {
            const IAAFObjectPtr& slot = slots[k];
            const std::string at = where + ", the slot at index " + std::to_string(k);
            bool picture = false, sound = false;
            // The kind first: a slot of another kind is passed over before
            // its segment is asked for.
            if (AafFailed(hr = slot->IsPictureKind(&picture)) || AafFailed(hr = slot->IsSoundKind(&sound)))
                return Refuse(hr, "the slot's data kind cannot be read", at, slot);
            if (!picture && !sound)
                continue;
            IAAFObjectPtr segment, sequence;
            std::int32_t slotID = 0;
            if (AafFailed(hr = slot->GetSegment(&segment)) || AafFailed(hr = slot->GetSlotID(&slotID)))
                return Refuse(hr, "the slot's segment or ID cannot be read", at, slot);
            const std::string place = where + ", slot " + std::to_string(slotID);
            if (AafFailed(hr = FirstChoice(&segment)))
                return Refuse(hr, "the essence group's first choice cannot be read", place, segment);
            if (!segment)
                continue;
            hr = segment->QueryInterface(AafInterface::Sequence, &sequence);
            bool taken = false;
            if (hr == AAF_S_OK) {
                std::uint32_t count = 0;
                if (AafFailed(hr = sequence->CountComponents(&count)))
                    return Refuse(hr, "the sequence's components cannot be counted", place, sequence);
                for (std::uint32_t i = 0; i < count; ++i) {
                    IAAFObjectPtr component;
                    if (AafFailed(hr = sequence->GetComponentAt(i, &component)))
                        return Refuse(hr, "IAAFSequence::GetComponentAt failed",
                                      place + ", component " + std::to_string(i), sequence);
                    if (AafFailed(hr = add(*slotMap, slotID, component, &taken)))
                        return Refuse(hr, "the source clip names no source",
                                      place + ", component " + std::to_string(i), component);
                }
            } else if (hr == AAF_E_NOINTERFACE) {
                if (AafFailed(hr = add(*slotMap, slotID, segment, &taken)))
                    return Refuse(hr, "the source clip names no source", place, segment);
            } else {
                return Refuse(hr, "the slot's segment cannot be queried", place, segment);
            }
        }
        masterMobs.emplace(key, std::move(slotMap));
    }
    return 0;
}

std::int32_t AAF_Composition::ChooseTopMob()
{
    if (!mFile)
        return kAafEFail;
    std::vector<IAAFObjectPtr> mobs;
    HRESULT hr = mHeader->GetMobs(kAAFCompMob, &mobs);
    if (AafFailed(hr))
        return hr;
    for (const auto& mob : mobs) {
        IAAFObjectPtr object;
        if (AafFailed(hr = mob->QueryInterface(AafInterface::Object, &object)))
            return hr;
        std::uint32_t count = 0;
        if (AafFailed(hr = object->CountProperties(&count)))
            return hr;
        for (std::uint32_t i = 0; i < count; ++i) {
            wchar_t name[128];
            if (AafFailed(hr = object->GetPropertyName(i, name, sizeof(name))))
                return hr;
            if (std::wcscmp(name, L"UsageCode") != 0)
                continue;
            std::wstring usage;
            if (AafFailed(hr = object->GetPropertyExtEnumName(i, &usage)))
                return hr;
            if (usage == L"Usage_TopLevel") {
                if (AafFailed(hr = mob->QueryInterface(AafInterface::Mob, &mTopMob)))
                    return hr;
                mode = 1;
                return 0;
            }
        }
    }
    if (AafFailed(hr = mHeader->GetMobs(kAAFMasterMob, &mobs)))
        return hr;
    if (!mobs.empty()) {
        if (AafFailed(hr = mobs.front()->QueryInterface(AafInterface::Mob, &mTopMob)))
            return hr;
        mode = 2;
    }
    return 0;
}

void AAF_Composition::Close()
{
    if (mFile) {
        mFile->Close();
        mFile.reset();
    }
    compositionWalker.reset();
    trackList.reset();
    mTopMob.reset();
    mHeader.reset();
    mDictionary.reset();
}

const AAF_EssenceInfo* AAF_Composition::FindEssence(const AAF_MobID& mobID, std::int32_t slotID) const
{
    auto master = mode == 2 ? masterMobs.begin() : masterMobs.find(mobID);
    if (master == masterMobs.end())
        return nullptr;
    auto slot = master->second->find(slotID);
    if (slot == master->second->end())
        return nullptr;
    auto file = fileMobs.find(slot->second);
    return file == fileMobs.end() ? nullptr : file->second.get();
}

const wchar_t* AAF_Composition::GetMediaPath(AAF_MobID mobID, std::int32_t slotID) const
{
    const AAF_EssenceInfo* record = FindEssence(mobID, slotID);
    return record && record->hasPath ? record->path.c_str() : nullptr;
}

bool AAF_Composition::GetEssenceInfo(AAF_MobID mobID, std::int32_t slotID, aafRational_t* sampleRate,
                                     std::uint32_t* width, std::uint32_t* height, aafUID_t* compression,
                                     std::int32_t* resolutionID, std::int32_t* frameLayout) const
{
    const AAF_EssenceInfo* record = FindEssence(mobID, slotID);
    if (!record)
        return false;
    if (sampleRate)
        *sampleRate = record->sampleRate;
    if (width)
        *width = record->width;
    if (height)
        *height = record->height;
    if (compression)
        *compression = record->compression;
    if (resolutionID)
        *resolutionID = record->resolutionID;
    if (frameLayout)
        *frameLayout = record->frameLayout;
    return true;
}

std::string AAF_Composition::WhyNoMedia(const AAF_SegmentInfo& s) const
{
    const std::string mob = "mob " + MobText(s.sourceMobID);
    const std::string slot = std::to_string(s.sourceSlotID);
    switch (s.unresolved) {
    case kAafCompositionTooDeep:
        return "it names compositions nested deeper than " + std::to_string(kAafMaxCompositionDepth) +
               " (followed up to composition " + mob + ")";
    case kAafCompositionNoSlot:
        return "composition " + mob + " has no slot " + slot + " of the piece's kind";
    case kAafCompositionNoMedia:
        return "composition " + mob + " plays no source clip in its slot " + slot + " at " +
               std::to_string(s.sourceStart);
    case kAafCompositionRefused: {
        const auto why = mSlotRefusals.find(std::make_pair(s.sourceMobID, s.sourceSlotID));
        return "composition " + mob + " cannot play its slot " + slot + ": " +
               (why == mSlotRefusals.end() ? std::string("no reason noted") : why->second);
    }
    case kAafSequenceTooDeep:
        return "it holds sequences inside sequences nested deeper than " + std::to_string(kAafMaxCompositionDepth);
    default:
        break;
    }
    static const AAF_MobID none;
    if (s.sourceMobID == none)
        return s.isTransition ? "a transition without a rendering plays no media"
                              : "it names no media (an effect or a segment of a kind that plays none)";
    auto master = mode == 2 ? masterMobs.begin() : masterMobs.find(s.sourceMobID);
    if (master == masterMobs.end())
        return mob + " is no master mob of the file";
    auto source = master->second->find(s.sourceSlotID);
    if (source == master->second->end())
        return "master " + mob + " has no picture or sound slot " + slot + " with a source clip";
    return "the source mob behind slot " + slot + " of master " + mob + " (" + MobText(source->second) +
           ") is no file mob with a locator";
}
