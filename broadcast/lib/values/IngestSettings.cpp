/*
 * Implements comparison and name tables for the ingest and sync settings, and for the ingest part
 * also the defaults and the XML form. One table of switches drives both the writer and the reader,
 * so the two directions use the same tags. Enumerated values are stored under the text keys of the
 * name tables, which are built on first use and then shared by reference. The audio channel mask
 * is computed on request from the handling and the forced count.
 */
#include "broadcast/lib/values/IngestSettings.h"

namespace bc {

namespace xml = settingsxml;

namespace {

// The five switches, each "<name>/enabled", in the order they are written.
struct Switch {
    const char* name;
    bool IngestSettings::*member;
};
// A new switch needs a row here to be stored, and also a place in the constructor and in
// operator==, which do not use the table. A changed name no longer matches elements already
// written under the old one.
const Switch kSwitches[] = {
    {"forceenteringclipname", &IngestSettings::mForceEnteringClipName},
    {"keepordelete", &IngestSettings::mKeepOrDelete},
    {"lockraster", &IngestSettings::mLockRaster},
    {"forceaudioreinit", &IngestSettings::mForceAudioReinit},
    {"selectedonly", &IngestSettings::mSelectedOnly},
};

}  // namespace

// --- IngestSettings ----------------------------------------------------------------------------

const NameTables& IngestSettings::AudioInputChannelHandlingTables()
{
    // The lambda runs once, at the first call; C++ makes other threads wait while a local static
    // is set up, and later calls return the same tables.
    static const NameTables tables = [] {
        NameTables made = MakeNameTables({{AudioDefault, "default", "Default"},
                                          {Force8Channels, "force8channels", "Force 8 channels"},
                                          {Force16Channels, "force16channels", "Force 16 channels"},
                                          {ForceXChannels, "forcexchannels", ""}});
        // ForceXChannels keeps its row in keys, so the value can still be written to XML and read
        // back, but it has no entry in names.
        made.names.erase(ForceXChannels);
        return made;
    }();
    return tables;
}

const NameTables& IngestSettings::EdlFileNamingTables()
{
    static const NameTables tables =
        MakeNameTables({{NameGenerated, "generated", "Generate file name"}, {NameFromEdl, "fromedl", "Use from EDL/ALE"}});
    return tables;
}

// mClipChunking is not listed and so starts from its own default constructor. The count of 16
// matters once the handling is ForceXChannels; until then GetAudioChannelMask() does not look at
// it.
IngestSettings::IngestSettings()
    : mKeepOrDelete(true),
      mLockRaster(false),
      mForceAudioReinit(false),
      mSelectedOnly(false),
      mForceEnteringClipName(false),
      mAudioInputChannelHandling(AudioDefault),
      mForcedChannelCount(16),
      mEdlFileNaming(NameGenerated)
{
}

// The forced channel count takes part even while another handling is chosen, so two objects with
// the same mask can still compare unequal.
bool IngestSettings::operator==(const IngestSettings& other) const
{
    return mKeepOrDelete == other.mKeepOrDelete && mLockRaster == other.mLockRaster &&
           mForceAudioReinit == other.mForceAudioReinit && mSelectedOnly == other.mSelectedOnly &&
           mForceEnteringClipName == other.mForceEnteringClipName && mClipChunking == other.mClipChunking &&
           mAudioInputChannelHandling == other.mAudioInputChannelHandling &&
           mForcedChannelCount == other.mForcedChannelCount && mEdlFileNaming == other.mEdlFileNaming;
}

std::int32_t IngestSettings::GetAudioChannelMask() const
{
    switch (mAudioInputChannelHandling) {
    case Force8Channels:
        return 0xFF;
    case Force16Channels:
        return 0xFFFF;
    case ForceXChannels: {
        // The count modulo 32 (taken the way a shift by it would), computed
        // unsigned so that a count of 31 gives 0x7FFFFFFF without overflow.
        const std::uint32_t shift = static_cast<std::uint32_t>(mForcedChannelCount) % 32u;
        // A one moved up by the count, less one, sets that many low bits: 2 gives 4 - 1 = 0x3, and
        // 16 gives 0xFFFF. A count of 32 becomes shift 0 and so the mask 0, as does a count of 0.
        return static_cast<std::int32_t>((std::uint32_t{1} << shift) - 1u);
    }
    default:
        return 0;
    }
}

void IngestSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    for (const Switch& s : kSwitches) {
        QDomElement child = xml::FindOrCreate(element, s.name);
        xml::WriteBool(child, "enabled", this->*s.member);
    }
    QDomElement chunking = xml::FindOrCreate(element, "clipchunking");
    mClipChunking.ToXml(chunking);
    // Goes out as a text key, not as the number, so stored files do not depend on the numbers of
    // the enumerators.
    xml::WriteKey(element, "audioinputchannelhandling", AudioInputChannelHandlingTables().keys,
                  mAudioInputChannelHandling);
    xml::WriteKey(element, "edlfilenaming", EdlFileNamingTables().keys, mEdlFileNaming);
}

// The defaults have to be copied before the reads, whose results they would otherwise overwrite.
// mForcedChannelCount has no read below and so keeps the value from defaults.
void IngestSettings::FromXml(const QDomElement& element, const IngestSettings& defaults)
{
    *this = defaults;
    for (const Switch& s : kSwitches)
        xml::ReadBool(xml::Child(element, s.name), "enabled", this->*s.member);
    mClipChunking.FromXml(xml::Child(element, "clipchunking"));
    xml::ReadKey(element, "audioinputchannelhandling", AudioInputChannelHandlingTables().keys, AudioDefault,
                 mAudioInputChannelHandling);
    xml::ReadKey(element, "edlfilenaming", EdlFileNamingTables().keys, NameGenerated, mEdlFileNaming);
}

// --- SyncSettings ------------------------------------------------------------------------------

const NameTables& SyncSettings::InputSyncModeTables()
{
    static const NameTables tables = MakeNameTables({{SyncInternal, "internal", "Internal"},
                                                     {SyncExternal, "external", "Digital"},
                                                     {SyncBilevel, "bilevel", "Bilevel"},
                                                     {SyncTrilevel, "trilevel", "Trilevel"},
                                                     {SyncHfVf, "hfvf", "HVTTL HF VF"},
                                                     {SyncHfVr, "hfvr", "HVTTL HF VR"},
                                                     {SyncHrVf, "hrvf", "HVTTL HR VF"},
                                                     {SyncHrVr, "hrvr", "HVTTL HR VR"},
                                                     {SyncLtc, "ltc", "LTC"},
                                                     {SyncBilevelSdtv, "bilevelsdtv", "Bilevel cross sync"}});
    return tables;
}

const NameTables& SyncSettings::OutputSyncModeTables()
{
    // The HF and HR rows share their keys with the input table but not their numbers: hfvf is 4
    // there and 7 here. A mode number must therefore be looked up in the table of its own
    // direction.
    static const NameTables tables = MakeNameTables({{OutDefault, "default", "Default"},
                                                     {OutBilevel, "bilevel", "Bilevel 0.3V"},
                                                     {OutBilevelGreen, "bilevelgrn", "Bilevel 0.3V (on green)"},
                                                     {OutBilevel4, "bilevel4", "Bilevel 4.0V"},
                                                     {OutBilevel4Green, "bilevel4grn", "Bilevel 4.0V (on green)"},
                                                     {OutTrilevel, "trilevel", "Trilevel"},
                                                     {OutTrilevelGreen, "trilevelgrn", "Trilevel (on green)"},
                                                     {OutHfVf, "hfvf", "HVTTL HF VF"},
                                                     {OutHfVr, "hfvr", "HVTTL HF VR"},
                                                     {OutHrVf, "hrvf", "HVTTL HR VF"},
                                                     {OutHrVr, "hrvr", "HVTTL HR VR"},
                                                     {OutAutomatic, "automatic", "Automatic"}});
    return tables;
}

bool SyncSettings::operator==(const SyncSettings& other) const
{
    return mVideoSync == other.mVideoSync && mVideoSyncHDelay == other.mVideoSyncHDelay &&
           mVideoSyncVDelay == other.mVideoSyncVDelay && mSyncOut == other.mSyncOut &&
           mSyncOutHDelay == other.mSyncOutHDelay && mSyncOutVDelay == other.mSyncOutVDelay;
}

}  // namespace bc
