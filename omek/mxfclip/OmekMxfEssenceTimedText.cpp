/*
 * Turns a track's SubtitleInfo into MXF sources and metadata: one source and a TimedTextDescriptor
 * for the document, one source per ancillary resource for the generic streams. The document's
 * sub-descriptors carry the stream ids that the generic sources are registered under, so both
 * types need the same SubtitleInfo, set before CreateEssenceSource runs. The buffers passed in are
 * ignored, since the descriptor rests on the SubtitleInfo and the clip alone. Failures are logged
 * and come back as false or an empty pointer.
 */
#include "omek/mxfclip/OmekMxfEssenceTimedText.h"

#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/SubtitleInfo.h"
#include "qemcore/vastrelon/HexDigit.h"

#include <new>

namespace {

// Both arguments must be string literals, because they are joined to the source prefix at compile
// time. Messages with run-time values go through Logf instead, as the two id errors below do.
#define TIMED_TEXT_ERROR(function, text) \
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_ESSENCE_TIMED_TEXT_SOURCE function " - " text)

const char* const kTimedTextContainer = "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.13.01.01";

}  // namespace

bool TimedTextUuidBytes(const std::string& text, std::uint8_t (&out)[16])
{
    static const std::string kUrn = "urn:uuid:";
    // The prefix is matched in lower case only. A text shorter than the prefix simply compares
    // unequal and is read from its first character.
    std::size_t i = text.compare(0, kUrn.size(), kUrn) == 0 ? kUrn.size() : 0;
    // Digits gather in a local array, so the caller's out keeps its old content whenever the text
    // is refused.
    std::uint8_t bytes[16] = {};
    int digits = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '-')
            continue;
        const int d = vastrelon::HexDigitValue(text[i]);
        // The count is tested before the store: a 33rd digit would otherwise land in bytes[16],
        // behind the array.
        if (d < 0 || digits == 32)
            return false;
        // Two digits make one byte, the high half first: "3f" stores 3, then 3 * 16 + 15 = 63.
        bytes[digits / 2] = static_cast<std::uint8_t>(bytes[digits / 2] * 16 + d);
        ++digits;
    }
    // Catches texts that end early, the empty one included.
    if (digits != 32)
        return false;
    for (int k = 0; k < 16; ++k)
        out[k] = bytes[k];
    return true;
}

// ---------------------------------------------------------------------------
// Sources: neither is wrapped in the generic container's content package.

EssenceSourceTimedText::EssenceSourceTimedText(mxflib::Rational editRate)
    : QemMxf::MxfEssenceSource(mxflib::MDObjectPtr(), editRate)
{
    mBerSize = 4;
    mCanIndex = true;
}

EssenceSourceGenericStream::EssenceSourceGenericStream(mxflib::Rational editRate)
    : QemMxf::MxfEssenceSource(mxflib::MDObjectPtr(), editRate)
{
    mCanIndex = false;
}

// ---------------------------------------------------------------------------
// The document

OmekMxfEssenceTypeTimedText::OmekMxfEssenceTypeTimedText(OmekIo* clip) : OmekMxfEssenceType(clip)
{
    mTrackCount = 1;
    mName = "Timed Text";
}

bool OmekMxfEssenceTypeTimedText::CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8*,
                                                      mxflib::Int32)
{
    std::shared_ptr<EssenceSourceTimedText> source(new (std::nothrow) EssenceSourceTimedText(editRate));
    if (!source) {
        TIMED_TEXT_ERROR("OmekMxfEssenceTypeTimedText::CreateEssenceSource", "new EssenceSourceTimedText() failed!");
        return false;
    }
    // On success both lists have grown by one entry, so the source and its descriptor stand at
    // matching places. A second call would append another pair.
    mEssenceSources.push_back(source);
    mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, nullptr, 0);
    if (!descriptor) {
        TIMED_TEXT_ERROR("OmekMxfEssenceTypeTimedText::CreateEssenceSource", "BuildEssenceDescriptor() failed!");
        return false;
    }
    mDescriptors.push_back(descriptor);
    return true;
}

mxflib::MDObjectPtr OmekMxfEssenceTypeTimedText::BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*,
                                                                        mxflib::Int32)
{
    static const char* const kFunction = "OmekMxfEssenceTypeTimedText::BuildEssenceDescriptor";
    if (!mpSubtitleInfo || !mpClip) {
        TIMED_TEXT_ERROR("OmekMxfEssenceTypeTimedText::BuildEssenceDescriptor", "!mpSubtitleInfo || !mpClip");
        return mxflib::MDObjectPtr();
    }
    const SubtitleInfo& info = *mpSubtitleInfo;
    mxflib::MDObjectPtr descriptor(new (std::nothrow) mxflib::MDObject(std::string("TimedTextDescriptor")));
    // An object that was allocated but got no type is refused too, since its items could not be
    // placed.
    if (!descriptor || !descriptor->GetType()) {
        TIMED_TEXT_ERROR("OmekMxfEssenceTypeTimedText::BuildEssenceDescriptor",
                         "new MDObject( TimedTextDescriptor_UL ) failed");
        return mxflib::MDObjectPtr();
    }
    // RateToText gives the rate as a fraction, for example 25.0 as "25/1" and 29.97 as
    // "30000/1001".
    descriptor->SetString("SampleRate", RateToText(mpClip->GetFrameRate()));
    // The same duration to which SetEndOfData moves the source, so the descriptor and the finished
    // track agree.
    descriptor->SetInt64("ContainerDuration", info.mDuration);
    descriptor->SetString("EssenceContainer", kTimedTextContainer);
    // The document's own id is optional: an empty one leaves ResourceID out. An empty ancillary id
    // further down is an error instead, because it yields no digits.
    if (!info.mResourceId.empty()) {
        std::uint8_t id[16];
        mxflib::MDObjectPtr resourceId = descriptor->AddChild(std::string("ResourceID"));
        // A document id that is no UUID would be written as other bytes
        // than the document names: refused.
        if (!TimedTextUuidBytes(info.mResourceId, id) || !resourceId || !resourceId->SetValue(id, 16)) {
            // The precision caps the quoted id at 64 characters. The message also stands for a
            // ResourceID item that could not be added or set.
            GlobalOmekLog.Logf(OmekLogError, 0, "%s%s - the resource id \"%.64s\" is no UUID",
                               OMEK_MXF_ESSENCE_TIMED_TEXT_SOURCE, kFunction, info.mResourceId.c_str());
            return mxflib::MDObjectPtr();
        }
    }
    descriptor->SetString("UCSEncoding", info.mUcsEncoding);
    descriptor->SetString("NamespaceURI", info.mNamespaceUri);
    // Without resources the descriptor is already complete, and no empty SubDescriptors item is
    // added.
    if (info.mAncillaryResources.empty())
        return descriptor;

    mxflib::MDObjectPtr subDescriptors = descriptor->AddChild(std::string("SubDescriptors"));
    if (!subDescriptors) {
        TIMED_TEXT_ERROR("OmekMxfEssenceTypeTimedText::BuildEssenceDescriptor", "AddChild( SubDescriptors_UL ) failed");
        return mxflib::MDObjectPtr();
    }
    // One bad resource gives up the whole descriptor: the early returns hand back an empty
    // pointer, never a partly filled list.
    for (const SubtitleResource& resource : info.mAncillaryResources) {
        mxflib::MDObjectPtr sub(new (std::nothrow) mxflib::MDObject(std::string("TimeTextResourceSubDescriptor")));
        if (!sub || !sub->GetType()) {
            TIMED_TEXT_ERROR("OmekMxfEssenceTypeTimedText::BuildEssenceDescriptor",
                             "new MDObject( TimeTextResourceSubDescriptor_UL ) failed");
            return mxflib::MDObjectPtr();
        }
        std::uint8_t id[16];
        mxflib::MDObjectPtr resourceId = sub->AddChild(std::string("AncillaryResourceID"));
        if (!TimedTextUuidBytes(resource.mId, id) || !resourceId || !resourceId->SetValue(id, 16)) {
            GlobalOmekLog.Logf(OmekLogError, resource.mStreamId, "%s%s - the ancillary resource id \"%.64s\" is no UUID",
                               OMEK_MXF_ESSENCE_TIMED_TEXT_SOURCE, kFunction, resource.mId.c_str());
            return mxflib::MDObjectPtr();
        }
        sub->SetString("MIMEMediaType", resource.mMimeType);
        // Must equal the id that the generic stream type passes to SetId for this resource; it is
        // what ties the description to the stream.
        sub->SetUInt("EssenceStreamID", static_cast<mxflib::UInt32>(resource.mStreamId));
        // The sub-descriptor is an object of its own. The list entry holds a reference to it, made
        // once its items are filled in.
        mxflib::MDObjectPtr link = subDescriptors->AddChild();
        if (!link) {
            TIMED_TEXT_ERROR("OmekMxfEssenceTypeTimedText::BuildEssenceDescriptor",
                             "p_subdescriptors->AddChild() failed");
            return mxflib::MDObjectPtr();
        }
        if (!link->MakeRef(sub)) {
            TIMED_TEXT_ERROR("OmekMxfEssenceTypeTimedText::BuildEssenceDescriptor",
                             "p_link->MakeRef( p_subdescriptor ) failed");
            return mxflib::MDObjectPtr();
        }
    }
    return descriptor;
}

void OmekMxfEssenceTypeTimedText::SetEndOfData(bool value)
{
    OmekMxfEssenceType::SetEndOfData(value);
    // There is no source until CreateEssenceSource has run; the end mark then goes to the base
    // class alone.
    QemMxf::MxfEssenceSource* source = GetEssenceSource(0);
    // The position moves forward only: at 1 with a duration of 1500 it becomes 1500, while one at
    // or past the duration stays. Clearing the mark does not move it back.
    if (value && source && mpSubtitleInfo && source->GetCurrentPosition() < mpSubtitleInfo->mDuration)
        source->SetCurrentPosition(mpSubtitleInfo->mDuration);
}

// ---------------------------------------------------------------------------
// The ancillary resources

OmekMxfEssenceTypeGenericStream::OmekMxfEssenceTypeGenericStream(OmekIo* clip) : OmekMxfEssenceType(clip)
{
    // Starts at zero and is raised with every source added, unlike the document's fixed count of
    // one.
    mTrackCount = 0;
    mName = "Generic Stream";
}

bool OmekMxfEssenceTypeGenericStream::CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8*,
                                                          mxflib::Int32)
{
    // The writer always hands the subtitle information over; without it
    // there is no list of resources to make sources for.
    if (!mpSubtitleInfo) {
        TIMED_TEXT_ERROR("OmekMxfEssenceTypeGenericStream::CreateEssenceSource", "!mpSubtitleInfo");
        return false;
    }
    // An empty list makes no source and still succeeds. No descriptor is stored here, as the
    // resources are described by the document's sub-descriptors.
    for (const SubtitleResource& resource : mpSubtitleInfo->mAncillaryResources) {
        std::shared_ptr<EssenceSourceGenericStream> source(new (std::nothrow) EssenceSourceGenericStream(editRate));
        if (!source) {
            TIMED_TEXT_ERROR("OmekMxfEssenceTypeGenericStream::CreateEssenceSource",
                             "new EssenceSourceGenericStream() failed!");
            return false;
        }
        source->SetId(resource.mStreamId);
        mEssenceSources.push_back(source);
        // Counted after the source is stored, so the count still matches the sources added if a
        // later allocation fails.
        ++mTrackCount;
    }
    return true;
}
