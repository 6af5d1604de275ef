/*
 * Hands an effect the extension header of one metadata clip frame at a time, as a blob of bytes.
 * Construction attaches the named clip from the metadata heap and reads the options, and
 * destruction gives it back; a failed attach leaves the object invalid. GetValue holds the clip's
 * lock while it opens the frame, copies the header into its own buffer and closes the frame, so
 * filtering and blob building run after the lock is released.
 */
#include "omek/codec/OmekMetadataClipEffect.h"

#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/OmekMetadataPackets.h"
#include "omek/io/OmekHeap.h"
#include "omek/io/omek_io.h"
#include "qemcore/OmekOption.h"

#include <cstring>
#include <vector>

#define OMEK_METADATA_EFFECT_SOURCE "vrel/omek/omek_metadata_effect: "
#define META_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_METADATA_EFFECT_SOURCE text)

namespace {

constexpr int kHeaderBuffer = 4096;
constexpr int kMetadataType = 17;

}  // namespace

OmekMetadataClipEffect::OmekMetadataClipEffect(const OmekEffectValue& parameter, const char* options)
    : mOptions(options ? options : "")
{
    // Attach takes the name as a C string, so the terminator must lie inside the GetSize() bytes;
    // an empty name is refused as well.
    const char* name = parameter.GetData();
    if (parameter.mType != kMetadataType || !name || parameter.GetSize() < 1 ||
        !std::memchr(name, 0, static_cast<std::size_t>(parameter.GetSize())) || !*name) {
        META_ERROR("OmekMetadataEffect::OmekMetadataEffect - no metadata clip named");
        return;
    }
    const std::string clipOptions = "start=0,count=-1," + mOptions;
    if (!GlobalOmekMetadataHeap().Attach(mpInputFile, name, clipOptions.c_str(), false, true, 0)) {
        META_ERROR("OmekMetadataEffect::OmekMetadataEffect - GlobalOmekMetadataHeap.Attach() failed");
        mpInputFile = nullptr;
        return;
    }
    OmekOption("metadata_som", mOffset, mOptions.c_str());
    const char* select = nullptr;
    std::string selection = "vanc";
    // The value pointer runs on into the options behind it, so the text is cut at the comma:
    // "cc,start=5" selects "cc".
    if (OmekGetOptionValue("metadata_select", select, mOptions.c_str()) && select) {
        const char* end = std::strchr(select, ',');
        selection.assign(select, end ? static_cast<std::size_t>(end - select) : std::strlen(select));
    }
    mCaptionOnly = selection == "cc";
}

OmekMetadataClipEffect::~OmekMetadataClipEffect()
{
    if (mpInputFile && !GlobalOmekMetadataHeap().Detach(mpInputFile, nullptr))
        META_ERROR("OmekMetadataEffect::~OmekMetadataEffect - GlobalOmekMetadataHeap.Detach() failed");
}

std::shared_ptr<OmekMetadataEffect> OmekMetadataClipEffect::Create(const OmekEffectValue& parameter,
                                                                    const char* options)
{
    return std::make_shared<OmekMetadataClipEffect>(parameter, options);
}

bool OmekMetadataClipEffect::GetValue(OmekEffectValue& value, std::int64_t frame)
{
    // Cleared first, so that a return of false leaves no stale element count or valid flag.
    value.mElems = 0;
    value.mValid = false;
    if (!mpInputFile || !IsValid()) {
        META_ERROR("OmekMetadataEffect::GetValue - !mpInputFile || !IsValid()");
        return false;
    }
    std::vector<char> buffer(kHeaderBuffer, 0);
    int filled = 0;
    {
        if (!mpInputFile->Lock()) {
            META_ERROR("OmekMetadataEffect::GetValue - Lock() failed");
            return false;
        }
        const std::int64_t wanted = frame + mOffset;
        // A frame of 10 with an offset of -25 gives -15 and is refused here, before the narrowing
        // to int.
        if (wanted < 0 || wanted > INT32_MAX || !mpInputFile->OpenFrame(static_cast<int>(wanted))) {
            META_ERROR("OmekMetadataEffect::GetValue - OpenFrame() failed");
            mpInputFile->Unlock();
            return false;
        }
        if (!mpInputFile->GetHeader(buffer.data(), &filled, kHeaderBuffer)) {
            META_ERROR("OmekMetadataEffect::GetValue - GetHeader() failed");
            mpInputFile->CloseFrame();
            mpInputFile->Unlock();
            return false;
        }
        if (!mpInputFile->CloseFrame())
            META_ERROR("OmekMetadataEffect::GetValue - CloseFrame() failed");
        mpInputFile->Unlock();
    }
    if (mCaptionOnly) {
        // The input holds copies of the packets, so the rebuilt header can go into the same
        // buffer. Two pushes, not one with a wildcard, fix the order of the two kinds. A frame
        // without either still yields 8 bytes, the magic and the end word, and so a valid value.
        OmekMultipleMetadataPackets input(buffer.data(), filled);
        OmekMultipleMetadataPackets output;
        output.Push(input, OmekMetadataPacket(-1, 0x61, 0x01, -1, -1));
        output.Push(input, OmekMetadataPacket(-1, 0x61, 0x02, -1, -1));
        if (!output.GetQemExtensionHeader(buffer.data(), &filled, kHeaderBuffer)) {
            META_ERROR("OmekMetadataEffect::GetValue - output.GetQemExtensionHeader() failed");
            filled = 0;
        }
    }
    QemCore::Blob blob;
    if (filled > 0 && blob.Request(filled)) {
        std::memcpy(blob.data, buffer.data(), static_cast<std::size_t>(filled));
        value.mSmartBlob = QemCore::MtRoBlobPtr(blob);
    } else {
        value.mSmartBlob = QemCore::MtRoBlobPtr();
    }
    // A frame without header bytes is reported through mValid, with a return of true.
    value.mValid = value.GetData() && filled > 0;
    value.mElems = value.mValid ? filled : 0;
    if (!value.mValid)
        META_ERROR("OmekMetadataEffect::GetValue - rVal.mSmartBlob.GetData() failed");
    return true;
}
