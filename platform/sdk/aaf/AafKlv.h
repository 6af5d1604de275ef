// The KLV encoding of AAF objects (the key space of SMPTE 336M and the
// header metadata of SMPTE 377M): set keys
// 06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 cc 00 with the class byte cc at
// byte 14, the local tags of the properties, and the labels of data kinds,
// usage codes and the Avid resolution ID property.
#pragma once

#include "platform/sdk/aaf/AafClasses.h"

#include <cstdint>

namespace aafsdk {

// The 14 leading bytes of every object set key; byte 14 is the class and
// byte 15 is 0. Bytes 6 and 7 (registry and version) are not compared.
constexpr std::uint8_t kSetKeyPrefix[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01,
                                            0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01};
constexpr int kSetKeyClassByte = 14;
// The header partition pack, closed and complete.
constexpr std::uint8_t kHeaderPartitionKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                                  0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
// The footer partition pack, closed and complete, and the random index
// pack.
constexpr std::uint8_t kFooterPartitionKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                                  0x0D, 0x01, 0x02, 0x01, 0x01, 0x04, 0x04, 0x00};
constexpr std::uint8_t kRandomIndexKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                              0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00};
// The primer pack key (any version byte at 7).
constexpr std::uint8_t kPrimerKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                         0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
// The structured-storage (compound file) signature.
constexpr std::uint8_t kStructuredStorageMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The class bytes the writer keys its sets with, from the class table.
namespace cls {
inline constexpr std::uint8_t Component = AafClassByte("Component");
inline constexpr std::uint8_t Segment = AafClassByte("Segment");
inline constexpr std::uint8_t Sequence = AafClassByte("Sequence");
inline constexpr std::uint8_t Filler = AafClassByte("Filler");
inline constexpr std::uint8_t OperationGroup = AafClassByte("OperationGroup");
inline constexpr std::uint8_t NestedScope = AafClassByte("NestedScope");
inline constexpr std::uint8_t ScopeReference = AafClassByte("ScopeReference");
inline constexpr std::uint8_t SourceReference = AafClassByte("SourceReference");
inline constexpr std::uint8_t SourceClip = AafClassByte("SourceClip");
inline constexpr std::uint8_t Timecode = AafClassByte("Timecode");
inline constexpr std::uint8_t Transition = AafClassByte("Transition");
inline constexpr std::uint8_t ContentStorage = AafClassByte("ContentStorage");
inline constexpr std::uint8_t EssenceDescriptor = AafClassByte("EssenceDescriptor");
inline constexpr std::uint8_t FileDescriptor = AafClassByte("FileDescriptor");
inline constexpr std::uint8_t DigitalImageDescriptor = AafClassByte("DigitalImageDescriptor");
inline constexpr std::uint8_t CDCIDescriptor = AafClassByte("CDCIDescriptor");
inline constexpr std::uint8_t RGBADescriptor = AafClassByte("RGBADescriptor");
inline constexpr std::uint8_t Header = AafClassByte("Header");
inline constexpr std::uint8_t Locator = AafClassByte("Locator");
inline constexpr std::uint8_t NetworkLocator = AafClassByte("NetworkLocator");
inline constexpr std::uint8_t Mob = AafClassByte("Mob");
inline constexpr std::uint8_t CompositionMob = AafClassByte("CompositionMob");
inline constexpr std::uint8_t MasterMob = AafClassByte("MasterMob");
inline constexpr std::uint8_t SourceMob = AafClassByte("SourceMob");
inline constexpr std::uint8_t MobSlot = AafClassByte("MobSlot");
inline constexpr std::uint8_t TimelineMobSlot = AafClassByte("TimelineMobSlot");
inline constexpr std::uint8_t SoundDescriptor = AafClassByte("SoundDescriptor");
inline constexpr std::uint8_t Identification = AafClassByte("Identification");
inline constexpr std::uint8_t TextLocator = AafClassByte("TextLocator");
inline constexpr std::uint8_t TaggedValue = AafClassByte("TaggedValue");
inline constexpr std::uint8_t EventMobSlot = AafClassByte("EventMobSlot");
inline constexpr std::uint8_t StaticMobSlot = AafClassByte("StaticMobSlot");
inline constexpr std::uint8_t AIFCDescriptor = AafClassByte("AIFCDescriptor");
inline constexpr std::uint8_t WAVEDescriptor = AafClassByte("WAVEDescriptor");
inline constexpr std::uint8_t TapeDescriptor = AafClassByte("TapeDescriptor");
inline constexpr std::uint8_t MultipleDescriptor = AafClassByte("MultipleDescriptor");
inline constexpr std::uint8_t AES3PCMDescriptor = AafClassByte("AES3PCMDescriptor");
inline constexpr std::uint8_t PCMDescriptor = AafClassByte("PCMDescriptor");
inline constexpr std::uint8_t MPEGVideoDescriptor = AafClassByte("MPEGVideoDescriptor");
}  // namespace cls

namespace tag {
constexpr std::uint16_t InstanceUID = 0x3C0A;
constexpr std::uint16_t ContentStorage = 0x3B03;  // Header
constexpr std::uint16_t Mobs = 0x1901;            // ContentStorage
constexpr std::uint16_t MobID = 0x4401, MobName = 0x4402, Slots = 0x4403, UsageCode = 0x4408;
constexpr std::uint16_t EssenceDescription = 0x4701;  // SourceMob
constexpr std::uint16_t SlotID = 0x4801, SlotName = 0x4802, SlotSegment = 0x4803, PhysicalTrackNumber = 0x4804;
constexpr std::uint16_t EditRate = 0x4B01, Origin = 0x4B02;  // TimelineMobSlot
constexpr std::uint16_t DataDefinition = 0x0201, Length = 0x0202;
constexpr std::uint16_t Components = 0x1001;  // Sequence
constexpr std::uint16_t Selected = 0x0F01, Alternates = 0x0F02;  // Selector
constexpr std::uint16_t Choices = 0x0501;                        // EssenceGroup
// The meta-dictionary's definitions: their identification and name, a
// class's parent class.
constexpr std::uint16_t MetaIdentification = 0x0005, MetaName = 0x0006, ParentClass = 0x0008;
constexpr std::uint16_t StartTime = 0x1201, SourceID = 0x1101, SourceMobSlotID = 0x1102;
constexpr std::uint16_t TimecodeStart = 0x1501, TimecodeFPS = 0x1502, TimecodeDrop = 0x1503;
constexpr std::uint16_t TransitionOperationGroup = 0x1801, CutPoint = 0x1802;
constexpr std::uint16_t Operation = 0x0B01, InputSegments = 0x0B02, Rendering = 0x0B05;  // OperationGroup
// DefinitionObject: its identification (an AUID) and name; OperationDefinition.
constexpr std::uint16_t DefinitionIdentification = 0x1B01, DefinitionName = 0x1B02, IsTimeWarp = 0x1E02;
constexpr std::uint16_t NestedScopeSlots = 0x0C01;
constexpr std::uint16_t RelativeScope = 0x0E01, RelativeSlot = 0x0E02;  // ScopeReference
constexpr std::uint16_t Locators = 0x2F01;  // EssenceDescriptor
constexpr std::uint16_t SampleRate = 0x3001;
constexpr std::uint16_t Compression = 0x3201, FrameLayout = 0x320C, DisplayHeight = 0x3208, DisplayWidth = 0x3209,
                        DisplayXOffset = 0x320A, DisplayYOffset = 0x320B, StoredHeight = 0x3202,
                        StoredWidth = 0x3203;
constexpr std::uint16_t URLString = 0x4001;  // NetworkLocator, UTF-16 big-endian
constexpr std::uint16_t LastModified = 0x4404, CreationTime = 0x4405, UserComments = 0x4406;  // Mob
constexpr std::uint16_t TaggedValueName = 0x5001, TaggedValueValue = 0x5003;
constexpr std::uint16_t ContainerDuration = 0x3002;  // FileDescriptor Length
constexpr std::uint16_t VideoLineMap = 0x320D, AspectRatio = 0x320E, ComponentDepth = 0x3301,
                        HorizontalSubsampling = 0x3302;
constexpr std::uint16_t QuantizationBits = 0x3D01, Locked = 0x3D02, AudioSamplingRate = 0x3D03,
                        Channels = 0x3D07, AverageBPS = 0x3D09, BlockAlign = 0x3D0A;
// Header
constexpr std::uint16_t ByteOrder = 0x3B01, HeaderLastModified = 0x3B02, Version = 0x3B05,
                        IdentificationList = 0x3B06, ObjectModelVersion = 0x3B07, OperationalPattern = 0x3B09,
                        EssenceContainers = 0x3B0A, DMSchemes = 0x3B0B;
// Identification
constexpr std::uint16_t CompanyName = 0x3C01, ProductName = 0x3C02, ProductVersion = 0x3C03,
                        ProductVersionString = 0x3C04, ProductID = 0x3C05, IdentificationDate = 0x3C06,
                        Platform = 0x3C08, GenerationAUID = 0x3C09;
}  // namespace tag

// Data kinds: bytes 8..12 of the data definition label (the version byte
// at 7 is not compared).
constexpr std::uint8_t kDataDefPrefix[8] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01};
constexpr std::uint8_t kDataDefPicture[8] = {0x01, 0x03, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00};
constexpr std::uint8_t kDataDefSound[8] = {0x01, 0x03, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00};
constexpr std::uint8_t kDataDefTimecode[8] = {0x01, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00};
// The legacy data kinds of older AAF files, AUIDs stored with their halves
// swapped: {6F3C8CE1-6CEF-11D2-807D-006008143E6F} picture,
// {78E1EBE1-6CEF-11D2-807D-006008143E6F} sound and
// {7F275E81-77E5-11D2-807F-006008143E6F} timecode.
constexpr std::uint8_t kLegacyDataDefPicture[16] = {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F,
                                                    0x6F, 0x3C, 0x8C, 0xE1, 0x6C, 0xEF, 0x11, 0xD2};
constexpr std::uint8_t kLegacyDataDefSound[16] = {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F,
                                                  0x78, 0xE1, 0xEB, 0xE1, 0x6C, 0xEF, 0x11, 0xD2};
constexpr std::uint8_t kLegacyDataDefTimecode[16] = {0x80, 0x7F, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F,
                                                     0x7F, 0x27, 0x5E, 0x81, 0x77, 0xE5, 0x11, 0xD2};
// The type of an indirect UTF-16 text value (a tagged value's Value): the
// byte order byte 0x42 ('B'), then the AUID of the UTF-16 string type,
// {01100200-0000-0000-060E-2B3401040101}, big-endian.
constexpr std::uint8_t kIndirectUtf16BE[17] = {0x42, 0x01, 0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01};
constexpr std::uint8_t kIndirectUtf16LE[17] = {0x4C, 0x00, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00,
                                               0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01};

// Usage codes: 06 0E 2B 34 04 01 01 05 0D 01 12 01 uu 00 00 00.
constexpr std::uint8_t kUsagePrefix[12] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x05, 0x0D, 0x01, 0x12, 0x01};
constexpr std::uint8_t kUsageSubClip = 0x01, kUsageAdjustedClip = 0x02, kUsageTopLevel = 0x03,
                       kUsageLowerLevel = 0x04, kUsageTemplate = 0x05;
// The same usage codes as the AAF dictionary names them (what editors and
// other AAF libraries write): 06 0E 2B 34 04 01 01 01 0D 01 01 02 01 01 cc 00,
// cc 05 sub-clip, 06 adjusted clip, 07 top level, 08 lower level, 09 template.
constexpr std::uint8_t kDictionaryUsagePrefix[14] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01,
                                                     0x01, 0x0D, 0x01, 0x01, 0x02, 0x01, 0x01};
constexpr std::uint8_t kDictionaryUsageFirst = 0x05;  // its code minus this plus 1 is the code above

// The label form of an AUID in a primer: its last 8 bytes, then its first 8.
inline void AuidToLabel(const std::uint8_t auid[16], std::uint8_t label[16])
{
    for (int i = 0; i < 8; ++i) {
        label[i] = auid[8 + i];
        label[8 + i] = auid[i];
    }
}

// The Avid resolution ID of CDCI descriptors, {CE2ACA4D-51AB-11D3-A024-006094EB75CB}.
constexpr std::uint8_t kResolutionIdAuid[16] = {0xCE, 0x2A, 0xCA, 0x4D, 0x51, 0xAB, 0x11, 0xD3,
                                                0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB};

// The same as it stands in a primer: its label form.
constexpr std::uint8_t kResolutionIdLabel[16] = {0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB,
                                                 0xCE, 0x2A, 0xCA, 0x4D, 0x51, 0xAB, 0x11, 0xD3};

}  // namespace aafsdk
