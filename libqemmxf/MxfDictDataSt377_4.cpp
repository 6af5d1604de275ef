// DictData_st377_4: multichannel audio labelling (SMPTE ST 377-4): the
// label sub-descriptors and their properties, and the sound descriptor's
// reference rate and alignment level.
#include "libqemmxf/MxfDictRecords.h"
#include "libqemmxf/MxfDictionaries.h"

namespace QemMxf {

// Records are tied together by their strings: a property names its owner and its type, a class its
// base, so a misspelt name breaks the link without a compile error. MCALabelSubDescriptor comes
// before the three classes that derive from it, and each class before its own properties; keep
// that order when adding records. The three label classes repeat none of the base's properties,
// and the required ones, marked QD_REQ, all sit in the base. Each property here passes tag 0, so
// its key bytes are the only numeric identity the table gives it.
const mxflib::DictRecord DictData_st377_4[] = {
    QD_PROP("GenericSoundEssenceDescriptor", "ReferenceImageEditRate", "Rational", 0, 0,
            QD_EL(0x0E, 0x04, 0x02, 0x01, 0x01, 0x06, 0x00, 0x00, 0x00)),
    QD_PROP("GenericSoundEssenceDescriptor", "ReferenceAudioAlignmentLevel", "Int8", 0, 0,
            QD_EL(0x0E, 0x04, 0x02, 0x01, 0x01, 0x07, 0x00, 0x00, 0x00)),

    QD_CLASS("MCALabelSubDescriptor", "SubDescriptor", 0, QD_SET(0x6A, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCALabelDictionaryID", "UL", 0, QD_REQ, QD_EL(0x0E, 0x01, 0x03, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCALinkID", "UUID", 0, QD_REQ, QD_EL(0x0E, 0x01, 0x03, 0x07, 0x01, 0x05, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCATagSymbol", "UTF16String", 0, QD_REQ, QD_EL(0x0E, 0x01, 0x03, 0x07, 0x01, 0x02, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCATagName", "UTF16String", 0, 0, QD_EL(0x0E, 0x01, 0x03, 0x07, 0x01, 0x03, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCAChannelID", "UInt32", 0, 0, QD_EL(0x0E, 0x01, 0x03, 0x04, 0x0A, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "RFC5646SpokenLanguage", "ISO7String", 0, 0, QD_EL(0x0D, 0x03, 0x01, 0x01, 0x02, 0x03, 0x15, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCATitle", "UTF16String", 0, 0, QD_EL(0x0E, 0x01, 0x05, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCATitleVersion", "UTF16String", 0, 0, QD_EL(0x0E, 0x01, 0x05, 0x04, 0x06, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCATitleSubVersion", "UTF16String", 0, 0, QD_EL(0x0E, 0x01, 0x05, 0x08, 0x01, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCAEpisode", "UTF16String", 0, 0, QD_EL(0x0E, 0x01, 0x05, 0x04, 0x07, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCAPartitionKind", "UTF16String", 0, 0, QD_EL(0x0E, 0x01, 0x04, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCAPartitionNumber", "UTF16String", 0, 0, QD_EL(0x0E, 0x01, 0x04, 0x01, 0x06, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCAAudioContentKind", "UTF16String", 0, 0, QD_EL(0x0E, 0x03, 0x02, 0x01, 0x02, 0x20, 0x00, 0x00, 0x00)),
    QD_PROP("MCALabelSubDescriptor", "MCAAudioElementKind", "UTF16String", 0, 0, QD_EL(0x0E, 0x03, 0x02, 0x01, 0x02, 0x21, 0x00, 0x00, 0x00)),
    QD_CLASS("AudioChannelLabelSubDescriptor", "MCALabelSubDescriptor", 0, QD_SET(0x6B, 0x00)),
    QD_PROP("AudioChannelLabelSubDescriptor", "SoundfieldGroupLinkID", "UUID", 0, 0, QD_EL(0x0E, 0x01, 0x03, 0x07, 0x01, 0x06, 0x00, 0x00, 0x00)),
    QD_CLASS("SoundfieldGroupLabelSubDescriptor", "MCALabelSubDescriptor", 0, QD_SET(0x6C, 0x00)),
    QD_PROP("SoundfieldGroupLabelSubDescriptor", "GroupOfSoundfieldGroupsLinkID", "UUIDArray", 0, 0, QD_EL(0x0E, 0x01, 0x03, 0x07, 0x01, 0x04, 0x00, 0x00, 0x00)),
    QD_CLASS("GroupOfSoundfieldGroupsLabelSubDescriptor", "MCALabelSubDescriptor", 0, QD_SET(0x6D, 0x00)),
};

// Computed from the array, so a new record needs no second edit. It has to stay below the table,
// whose size is known only once its initializer is complete. Both are const at namespace scope,
// which gives them internal linkage unless an extern declaration has been seen before.
const std::size_t DictData_st377_4Count = sizeof DictData_st377_4 / sizeof DictData_st377_4[0];

} // namespace QemMxf
