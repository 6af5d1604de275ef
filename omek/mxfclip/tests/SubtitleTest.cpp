// Timed-text MXF files (subtitles): written by the library's timed-text
// writer with a document and two ancillary resources, opened as "freemxf"
// clips: the descriptor's facts, the document whole (zero bytes included)
// and each resource by a part of its ID.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfEssenceSource.h"
#include "libqemmxf/MxfEssenceType.h"
#include "libqemmxf/MxfFileOp1aTimedText.h"
#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/ULMap.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/SubtitleInfo.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

using namespace mxfclip;

namespace {

// BuildEssenceDescriptor stores these 16 bytes unchanged as the descriptor's EssenceContainer.
const mxflib::UInt8 kTimedTextContainer[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                                               0x0D, 0x01, 0x03, 0x01, 0x02, 0x13, 0x01, 0x01};

// The sid ties three things together: the EssenceStreamID in the sub-descriptor, the ID of the
// generic source and the stream number under which the bytes are written. All three must agree for
// the reader to get from an ID to its data.
struct Resource {
    mxflib::UInt8 id[16];
    const char* mime;
    mxflib::Int32 sid;
    std::string bytes;
};

// The document's type (one clip-wrapped source) with the resources in its
// descriptor, or the generic streams' type (a source per resource).
class TextType : public QemMxf::MxfEssenceType {
public:
    // Keeps the caller's pointer, not a copy, so the vector must outlive the object and must not
    // change while it is in use.
    TextType(const std::vector<Resource>* resources, bool streams) : mpResources(resources), mStreams(streams)
    {
        // The count drives the loop in CreateEssenceSource: one pass for the document, or one per
        // resource for the streams.
        mTrackCount = streams ? static_cast<mxflib::Int32>(resources->size()) : 1;
    }
    // Appends one descriptor and one source per track in the same pass, so both lists share their
    // index. Only the rate is used from the arguments.
    bool CreateEssenceSource(mxflib::Rational rate, int, const mxflib::UInt8*, mxflib::Int32) override
    {
        for (mxflib::Int32 i = 0; i < mTrackCount; ++i) {
            mxflib::MDObjectPtr d = BuildEssenceDescriptor(rate, nullptr, 0);
            auto source = std::make_shared<QemMxf::MxfEssenceSource>(d, rate);
            source->SetGCEssenceType(0x17);
            source->SetGCElementType(0x0B);
            // In streams mode source i belongs to resource i and takes its stream number; the
            // document's single source gets 0.
            source->SetId(mStreams ? (*mpResources)[static_cast<std::size_t>(i)].sid : 0);
            mDescriptors.push_back(d);
            mEssenceSources.push_back(source);
        }
        return true;
    }
    // Serves both modes. Apart from the resource list at the end, the descriptor is the same for
    // the document and for a stream.
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational rate, const mxflib::UInt8*, mxflib::Int32) override
    {
        mxflib::MDObjectPtr d(new mxflib::MDObject(std::string("TimedTextDescriptor")));
        d->SetValue(mxflib::EssenceContainer_UL, mxflib::DataChunk(16, kTimedTextContainer));
        mxflib::MDObjectPtr r = d->AddChild(mxflib::SampleRate_UL);
        r->SetInt("Numerator", rate.Numerator);
        r->SetInt("Denominator", rate.Denominator);
        d->SetInt64(mxflib::ContainerDuration_UL, 1500);
        // The decimal values turn up as hexadecimal in the text read back: 10 is 0a and 16 is 10,
        // which gives "a1020304-0506-0708-090a-0b0c0d0e0f10".
        const mxflib::UInt8 id[16] = {0xA1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        d->AddChild("ResourceID")->SetValue(id, 16);
        d->SetString("UCSEncoding", "UTF-8");
        d->SetString("NamespaceURI", "http://www.smpte-ra.org/schemas/428-7/2010/DCST");
        // Resources are listed in the document's descriptor alone; those built for the generic
        // streams carry no sub-descriptors.
        if (!mStreams)
            for (const Resource& resource : *mpResources) {
                mxflib::MDObjectPtr sub(new mxflib::MDObject(std::string("TimeTextResourceSubDescriptor")));
                sub->AddChild("AncillaryResourceID")->SetValue(resource.id, 16);
                sub->SetString("MIMEMediaType", resource.mime);
                sub->SetUInt("EssenceStreamID", static_cast<mxflib::UInt32>(resource.sid));
                // Each pass adds a reference to the same SubDescriptors property, in vector order;
                // the test relies on that order when it reads entries 0 and 1.
                d->AddChild("SubDescriptors")->AddRef(sub);
            }
        return d;
    }

private:
    // Not owned; it points at the vector WriteTimedText received.
    const std::vector<Resource>* mpResources;
    bool mStreams;
};

// The unit borrows the string's memory, so the string must live until the write call returns. The
// length comes from size(), so zero bytes inside the text count as data.
QemMxf::EditUnitData Unit(const std::string& bytes)
{
    QemMxf::EditUnitData d;
    d.mpBuffer = reinterpret_cast<const mxflib::UInt8*>(bytes.data());
    d.mFilledSize = static_cast<mxflib::Int32>(bytes.size());
    return d;
}

// Writes a whole file and returns false at the first step that fails. The order is fixed: types
// and information are set first, then the file is created and prepared, then the document, the
// resources and the closing step follow.
bool WriteTimedText(const std::string& path, const std::string& document, const std::vector<Resource>& resources)
{
    // Declared before the file object, which gets its address, so it is destroyed after it.
    QemMxf::TimedTextInfo info;
    for (const Resource& r : resources)
        info.mAncillaryResources.push_back(QemMxf::TimedTextResource{static_cast<mxflib::UInt32>(r.sid)});
    // Comes before any TextType builds its descriptors, because the library looks up names such as
    // "TimedTextDescriptor" in the loaded dictionary.
    QemMxf::LoadFreeMxfDictionary();
    QemMxf::MxfFileOp1aTimedText file;
    file.SetFrameRate(24.0);
    auto* text = new TextType(&resources, false);
    text->CreateEssenceSource(mxflib::Rational(24, 1), 2, nullptr, 0);
    file.SetEssenceTypeTimedText(text);
    // Without resources no generic type is set, rather than one with no tracks.
    if (!resources.empty()) {
        auto* generic = new TextType(&resources, true);
        generic->CreateEssenceSource(mxflib::Rational(24, 1), 2, nullptr, 0);
        file.SetEssenceTypeGenericStream(generic);
    }
    file.SetTimedTextInfo(&info);
    // Short-circuit evaluation keeps the order: nothing is prepared or written once an earlier
    // call has failed. A write counts as good when it returns 1.
    if (!file.Create(path) || !file.Prepare() || file.WriteTimedText(Unit(document)) != 1)
        return false;
    for (const Resource& r : resources)
        if (file.WriteGenericStream(Unit(r.bytes), static_cast<mxflib::UInt32>(r.sid)) != 1)
            return false;
    return file.FinalizeMxflibObjects();
}

}  // namespace

TEST_F(FreeMxfClipTest, TimedTextDocumentAndResources)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("subtitles.mxf");
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SubtitleReel>";
    // The explicit length 3 is needed: built from the bare literal, the string would end at the
    // zero byte and hold only "a".
    document += std::string("a\0b", 3) + "</SubtitleReel>";
    // The sizes 3000 and 700 return below as buffer sizes: exact fits for both, and 699 as one
    // byte too few for the second.
    const std::vector<Resource> resources = {
        {{0xF0, 0x17, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}, "application/x-font-opentype", 3,
         std::string(3000, 'F')},
        {{0x1E, 0x2A, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 2}, "image/png", 4, std::string(700, 'P')},
    };
    ASSERT_TRUE(WriteTimedText(path, document, resources));

    QemLog::Capture log;
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->mHasSubtitles);
    EXPECT_EQ(clip->mFrameRate, 24.0);
    EXPECT_EQ(clip->mVideo.mTotalFrames, clip->Imp()->mpSubtitleInfo->mDuration);
    // Refers to an object the clip's implementation holds, so it is valid only while the clip
    // lives.
    const SubtitleInfo& info = *clip->Imp()->mpSubtitleInfo;
    EXPECT_EQ(info.mResourceId, "urn:uuid:a1020304-0506-0708-090a-0b0c0d0e0f10");
    EXPECT_EQ(info.mUcsEncoding, "UTF-8");
    ASSERT_EQ(info.mAncillaryResources.size(), 2u);
    EXPECT_EQ(info.mAncillaryResources[0].mId, "urn:uuid:f0170000-0000-4000-8000-000000000001");
    EXPECT_EQ(info.mAncillaryResources[0].mMimeType, "application/x-font-opentype");
    EXPECT_EQ(info.mAncillaryResources[1].mStreamId, 4);

    std::string text;
    ASSERT_TRUE(clip->GetTimedTextResource(text));
    EXPECT_EQ(text, document);

    // A resource by a part of its ID; exactly as large as the buffer, then
    // one byte too large.
    const struct {
        const char* id;
        int allocated;
        bool ok;
        const char* error;
        // Index of the expected bytes in resources; read only for cases that succeed.
        std::size_t resource;
    } cases[] = {
        {"f0170000", 3000, true, "", 0},
        {"urn:uuid:1e2a0000-0000-4000-8000-000000000002", 700, true, "", 1},
        {"1e2a0000", 699, false, "Output buffer too small", 1},
        {"deadbeef", 4096, false, "Could not find BodySID", 0},
    };
    for (const auto& c : cases) {
        // The vector is 16 bytes larger than the size passed on, so the refusal of the 699-byte
        // case depends on the argument and not on the real memory.
        std::vector<char> out(static_cast<std::size_t>(c.allocated) + 16, 0);
        // Starts at 99 so that the 0 expected after a refusal shows that the call itself reset it.
        unsigned length = 99;
        // A capture per case keeps an earlier case's message from satisfying the check.
        QemLog::Capture caseLog;
        EXPECT_EQ(clip->GetAncillaryResource(out.data(), &length, c.allocated, c.id), c.ok) << c.id;
        if (c.ok) {
            EXPECT_EQ(std::string(out.data(), length), resources[c.resource].bytes) << c.id;
        } else {
            EXPECT_EQ(length, 0u) << c.id;
            EXPECT_TRUE(caseLog.HasPart(c.error)) << c.id;
        }
    }
    // "f0" is a part of the first resource's ID, so this is refused for its null pointers and not
    // for an unknown ID.
    EXPECT_FALSE(clip->GetAncillaryResource(nullptr, nullptr, 10, "f0"));

    // A file without subtitles has no document to give.
    const std::string plain = dir.File("plain.mxf");
    // An ordinary video file of 0.2 s at 25 fps, five frames, with no timed text in it.
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=s=352x288:r=25 -t 0.2 -c:v mpeg2video -f mxf '" + plain + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> video = Open(plain);
    ASSERT_TRUE(video);
    EXPECT_FALSE(video->mHasSubtitles);
    unsigned length = 0;
    char byte = 0;
    // Buffer, length and ID are all given, so the false result comes from the clip having no such
    // resource.
    EXPECT_FALSE(video->GetAncillaryResource(&byte, &length, 1, "x"));
}
