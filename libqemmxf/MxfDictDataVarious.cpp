// DictData_various: further sets and labels the library writes: the JPEG
// 2000 picture sub-descriptor and profiles, the AVC sub-descriptor, the
// MPEG audio descriptor, the physical descriptors, timed-text descriptors and the text-based
// descriptive metadata of SMPTE RP 2057.
#include "libqemmxf/MxfDictRecords.h"
#include "libqemmxf/MxfDictionaries.h"

namespace QemMxf {

using mxflib::DictExplicit;

namespace {
// Fills in the one key byte that differs between the JPEG 2000 properties. The argument lands at
// index 12 counted from zero, the thirteenth byte: QD_J2K(0x0B) ends in 03 0B 00 00 00. J2CLayout
// is written out with QD_EL because its byte 7 is 0x0E, where this macro always puts 0x0A. Being a
// macro, it ignores the surrounding unnamed namespace and stays defined to the end of the source.
#define QD_J2K(b13) QD_EL(0x0A, 0x04, 0x01, 0x06, 0x03, b13, 0x00, 0x00, 0x00)
// Despite the same parameter name, the argument lands one place further on than in QD_J2K, at
// index 13 counted from zero: QD_AVC(0x0E) ends in 06 01 0E 00 00. Moving a value from one macro
// to the other therefore changes which key byte it sets.
#define QD_AVC(b13) QD_EL(0x0E, 0x04, 0x01, 0x06, 0x06, 0x01, b13, 0x00, 0x00)
} // namespace

// Within the table, a base, owner or type defined here stands above the records that use it:
// J2KComponentSizing, its members, the array of it, then the property of that array type. Label
// masks decide how loosely a label matches. The two AVC labels ignore bytes 7, 14 and 15 and
// differ at byte 13, 0x32 against 0x31, so they stay distinct. JPEG2000PictureCoding ignores bytes
// 7 and 15 and is told from the broadcast labels by byte 14. The text-based classes spell out all
// 16 bytes because theirs depart from the QD_SET pattern at byte 10.
const mxflib::DictRecord DictData_various[] = {
    // -- JPEG 2000
    QD_COMPOUND("J2KComponentSizing", Inherit),
    QD_MEMBER("J2KComponentSizing", "Ssiz", "UInt8"),
    QD_MEMBER("J2KComponentSizing", "XRSiz", "UInt8"),
    QD_MEMBER("J2KComponentSizing", "YRSiz", "UInt8"),
    QD_ARRAY("J2KComponentSizingArray", "J2KComponentSizing", 0, DictExplicit, Inherit),
    QD_CLASS("JPEG2000PictureSubDescriptor", "SubDescriptor", 0, QD_SET(0x5A, 0x00)),
    QD_PROP("JPEG2000PictureSubDescriptor", "Rsiz", "UInt16", 0, QD_REQ, QD_J2K(0x01)),
    QD_PROP("JPEG2000PictureSubDescriptor", "Xsiz", "UInt32", 0, QD_REQ, QD_J2K(0x02)),
    QD_PROP("JPEG2000PictureSubDescriptor", "Ysiz", "UInt32", 0, QD_REQ, QD_J2K(0x03)),
    QD_PROP("JPEG2000PictureSubDescriptor", "XOsiz", "UInt32", 0, QD_REQ, QD_J2K(0x04)),
    QD_PROP("JPEG2000PictureSubDescriptor", "YOsiz", "UInt32", 0, QD_REQ, QD_J2K(0x05)),
    QD_PROP("JPEG2000PictureSubDescriptor", "XTsiz", "UInt32", 0, QD_REQ, QD_J2K(0x06)),
    QD_PROP("JPEG2000PictureSubDescriptor", "YTsiz", "UInt32", 0, QD_REQ, QD_J2K(0x07)),
    QD_PROP("JPEG2000PictureSubDescriptor", "XTOsiz", "UInt32", 0, QD_REQ, QD_J2K(0x08)),
    QD_PROP("JPEG2000PictureSubDescriptor", "YTOsiz", "UInt32", 0, QD_REQ, QD_J2K(0x09)),
    QD_PROP("JPEG2000PictureSubDescriptor", "Csiz", "UInt16", 0, QD_REQ, QD_J2K(0x0A)),
    QD_PROP("JPEG2000PictureSubDescriptor", "PictureComponentSizing", "J2KComponentSizingArray", 0, QD_REQ, QD_J2K(0x0B)),
    QD_PROP("JPEG2000PictureSubDescriptor", "CodingStyleDefault", "DataValue", 0, 0, QD_J2K(0x0C)),
    QD_PROP("JPEG2000PictureSubDescriptor", "QuantizationDefault", "DataValue", 0, 0, QD_J2K(0x0D)),
    QD_PROP("JPEG2000PictureSubDescriptor", "J2CLayout", "RGBALayout", 0, 0, QD_EL(0x0E, 0x04, 0x01, 0x06, 0x03, 0x0E, 0x00, 0x00, 0x00)),
    QD_LABEL("JPEG2000PictureCoding", QD_MASK_VERSION_15, QD_LBL(0x07, 0x04, 0x01, 0x02, 0x02, 0x03, 0x01, 0x01, 0x00)),
    QD_LABEL("JPEG2000BroadcastContributionSingleTile", QD_MASK_VERSION, QD_LBL(0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x01, 0x11, 0x00)),
    QD_LABEL("JPEG2000BroadcastContributionMultiTile", QD_MASK_VERSION, QD_LBL(0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x01, 0x12, 0x00)),

    // -- H.264 / MPEG-4 AVC (SMPTE ST 381-3)
    QD_CLASS("AVCSubDescriptor", "SubDescriptor", 0, QD_SET(0x6E, 0x00)),
    QD_PROP("AVCSubDescriptor", "AVCConstantBPictureFlag", "Boolean", 0, 0, QD_AVC(0x03)),
    QD_PROP("AVCSubDescriptor", "AVCCodedContentKind", "UInt8", 0, 0, QD_AVC(0x04)),
    QD_PROP("AVCSubDescriptor", "AVCClosedGOPIndicator", "Boolean", 0, 0, QD_AVC(0x06)),
    QD_PROP("AVCSubDescriptor", "AVCIdenticalGOPIndicator", "Boolean", 0, 0, QD_AVC(0x07)),
    QD_PROP("AVCSubDescriptor", "AVCMaximumGOPSize", "UInt16", 0, 0, QD_AVC(0x08)),
    QD_PROP("AVCSubDescriptor", "AVCMaximumBPictureCount", "UInt16", 0, 0, QD_AVC(0x09)),
    QD_PROP("AVCSubDescriptor", "AVCProfile", "UInt8", 0, 0, QD_AVC(0x0A)),
    QD_PROP("AVCSubDescriptor", "AVCMaximumBitrate", "UInt32", 0, 0, QD_AVC(0x0B)),
    QD_PROP("AVCSubDescriptor", "AVCProfileConstraint", "UInt8", 0, 0, QD_AVC(0x0C)),
    QD_PROP("AVCSubDescriptor", "AVCLevel", "UInt8", 0, 0, QD_AVC(0x0D)),
    QD_PROP("AVCSubDescriptor", "AVCDecodingDelay", "UInt8", 0, QD_REQ, QD_AVC(0x0E)),
    QD_PROP("AVCSubDescriptor", "AVCMaximumRefFrames", "UInt8", 0, 0, QD_AVC(0x0F)),
    QD_PROP("AVCSubDescriptor", "AVCSequenceParameterSetFlag", "UInt8", 0, 0, QD_AVC(0x10)),
    QD_PROP("AVCSubDescriptor", "AVCPictureParameterSetFlag", "UInt8", 0, 0, QD_AVC(0x11)),
    QD_PROP("AVCSubDescriptor", "AVCAverageBitrate", "UInt32", 0, 0, QD_AVC(0x14)),
    QD_LABEL("AVCIntraCoding", QD_MASK_VERSION_14_15, QD_LBL(0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x00, 0x00)),
    QD_LABEL("H264Coding", QD_MASK_VERSION_14_15, QD_LBL(0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x31, 0x00, 0x00)),

    // -- the descriptors of physical (lower) source packages: a tape, an
    // imported file, a recording
    QD_CLASS("PhysicalDescriptor", "GenericDescriptor", 0, QD_SET(0x49, 0x00)),
    QD_CLASS("TapeDescriptor", "PhysicalDescriptor", 0, QD_SET(0x2E, 0x00)),
    QD_CLASS("ImportDescriptor", "PhysicalDescriptor", 0, QD_SET(0x4A, 0x00)),
    QD_CLASS("RecordingDescriptor", "PhysicalDescriptor", 0, QD_SET(0x4B, 0x00)),

    // -- MPEG audio (AAC)
    QD_CLASS("MPEGAudioDescriptor", "GenericSoundEssenceDescriptor", 0, QD_SET(0x5E, 0x00)),
    QD_PROP("MPEGAudioDescriptor", "MPEGAudioBitRate", "UInt32", 0, 0, QD_EL(0x0A, 0x04, 0x02, 0x04, 0x03, 0x01, 0x02, 0x00, 0x00)),

    // -- timed text (SMPTE ST 429-5 / ST 2067-2)
    QD_CLASS("TimedTextDescriptor", "GenericDataEssenceDescriptor", 0, QD_SET(0x64, 0x00)),
    QD_PROP("TimedTextDescriptor", "ResourceID", "UUID", 0, QD_REQ, QD_EL(0x0C, 0x01, 0x01, 0x15, 0x12, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("TimedTextDescriptor", "UCSEncoding", "UTF16String", 0, QD_REQ, QD_EL(0x0C, 0x04, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("TimedTextDescriptor", "NamespaceURI", "UTF16String", 0, QD_REQ, QD_EL(0x0C, 0x01, 0x02, 0x01, 0x05, 0x01, 0x00, 0x00, 0x00)),
    QD_PROP("TimedTextDescriptor", "RFC5646LanguageTagList", "UTF16String", 0, 0, QD_EL(0x0D, 0x03, 0x01, 0x01, 0x02, 0x02, 0x15, 0x00, 0x00)),
    QD_CLASS("TimeTextResourceSubDescriptor", "SubDescriptor", 0, QD_SET(0x65, 0x00)),
    QD_PROP("TimeTextResourceSubDescriptor", "AncillaryResourceID", "UUID", 0, QD_REQ, QD_EL(0x0C, 0x01, 0x01, 0x15, 0x13, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("TimeTextResourceSubDescriptor", "MIMEMediaType", "UTF16String", 0, QD_REQ, QD_EL(0x0C, 0x04, 0x09, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("TimeTextResourceSubDescriptor", "EssenceStreamID", "UInt32", 0, QD_REQ, QD_EL(0x0C, 0x01, 0x03, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00)),

    // -- text-based descriptive metadata (SMPTE RP 2057)
    QD_CLASS("TextBasedDmFramework", "DescriptiveFramework", 0,
             0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x04, 0x01, 0x01, 0x00),
    QD_PROP("TextBasedDmFramework", "TextBasedObject", "StrongRef", 0, 0, QD_EL(0x0D, 0x06, 0x01, 0x01, 0x04, 0x05, 0x41, 0x01, 0x00)),
    QD_CLASS("TextBasedObject", "DescriptiveObject", 0,
             0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x04, 0x02, 0x01, 0x00),
    QD_PROP("TextBasedObject", "TextBasedMetadataPayloadSchemeID", "AUID", 0, QD_REQ, QD_EL(0x0D, 0x04, 0x06, 0x08, 0x06, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("TextBasedObject", "TextMIMEMediaType", "UTF16String", 0, QD_REQ, QD_EL(0x0D, 0x04, 0x09, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00)),
    QD_PROP("TextBasedObject", "RFC5646TextLanguageCode", "UTF16String", 0, QD_REQ, QD_EL(0x0D, 0x03, 0x01, 0x01, 0x02, 0x02, 0x14, 0x00, 0x00)),
    QD_CLASS("UTF8TextBasedObject", "TextBasedObject", 0,
             0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x04, 0x02, 0x02, 0x00),
    QD_PROP("UTF8TextBasedObject", "UTF8TextData", "UTF8String", 0, QD_REQ, QD_EL(0x0D, 0x03, 0x01, 0x02, 0x20, 0x03, 0x01, 0x00, 0x00)),
    QD_LABEL("TextBasedDescriptiveMetadataScheme", 0, QD_LBL(0x0C, 0x0D, 0x01, 0x04, 0x01, 0x04, 0x01, 0x01, 0x00)),
};

// Follows the table by itself when records are added or removed. The division works only on the
// array; applied to a pointer to its first record, the same expression would give a meaningless
// number, which is why the count is offered alongside the table.
const std::size_t DictData_variousCount = sizeof DictData_various / sizeof DictData_various[0];

} // namespace QemMxf
