// The timed-text writer ("op1atimedtextfreemxf") and its two essence types:
// the descriptor and generic-stream sources built from the subtitle
// information, the D-Cinema and SMPTE-TT documents and the resources they
// name, the calling order, and a recorded file read back by ffprobe,
// mediainfo and our reader ("freemxf") with its document and resources.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekFreeMxfWriterTimedText.h"
#include "omek/mxfclip/OmekMxfEssenceTimedText.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"
#include "testing/mxf/MxfLabels.h"

#include <unistd.h>

#include <cstring>

using namespace mxfclip;

namespace {

// The IDs are kept without "urn:uuid:". The writer's parsed information uses this bare form, while
// the reader returns IDs with the prefix, so the tests add it where they compare with a read file.
const char* const kFontId = "1f2e3d4c-5b6a-4978-8695-a4b3c2d1e0f9";
const char* const kImageIds[3] = {"0a000000-0000-4000-8000-000000000001", "0a000000-0000-4000-8000-000000000002",
                                  "0a000000-0000-4000-8000-000000000003"};
const char* const kDocumentId = "6c2f1a7e-2b7d-4c31-9e0f-5a8b7c6d5e4f";

// A D-Cinema document naming one font twice (once by its URI attribute)
// and three images.
std::string DciDocument()
{
    // The images are referenced in three spellings: with the URN prefix, with the prefix and line
    // breaks around it, and as the bare UUID. All must come out as the same bare form. The font's
    // two mentions must give a single resource.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DCSubtitle Version=\"1.0\">\n  <SubtitleID>urn:uuid:") +
           kDocumentId +
           "</SubtitleID>\n  <MovieTitle>Test</MovieTitle>\n  <LoadFont Id=\"f1\" URI=\"urn:uuid:" + kFontId +
           "\"/>\n  <Font Id=\"f1\">\n    <LoadFont>urn:uuid:" + kFontId +
           "</LoadFont>\n    <Subtitle SpotNumber=\"1\" TimeIn=\"00:00:01:000\" TimeOut=\"00:00:02:000\">\n"
           "      <Image>urn:uuid:" + kImageIds[0] + "</Image>\n    </Subtitle>\n"
           "    <Subtitle SpotNumber=\"2\"><Image>\n        urn:uuid:" + kImageIds[1] +
           "\n      </Image></Subtitle>\n    <Subtitle SpotNumber=\"3\"><Image>" + kImageIds[2] +
           "</Image></Subtitle>\n  </Font>\n</DCSubtitle>\n";
}

// A SMPTE-TT document; with the smpte prefix declared (as the 2010
// namespace) or not.
std::string SmpteDocument(const std::string& head, const std::string& body, bool declareSmpte = false)
{
    // Head and body are inserted as they are, without escaping, so callers pass well-formed
    // markup. The declaration also decides the namespace the parser reports: the 2010 one when
    // declared, the 2013 one in the cases without it.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\"") +
           (declareSmpte ? " xmlns:smpte=\"http://www.smpte-ra.org/schemas/2052-1/2010/smpte-tt\"" : "") + "><head>" +
           head + "</head><body>" + body + "</body></tt>";
}

// Searches error-level lines alone, for a part of the text. The capture must exist before the call
// that logs, and it gathers everything since then, so a match may come from any earlier step in
// its scope.
bool Logged(QemLog::Capture& log, const std::string& text)
{
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Returns null when CreateSequence refuses the options, so callers assert the pointer before using
// it.
std::unique_ptr<OmekFreeMxfWriterOp1aTimedText> Writer(const std::string& path, const std::string& options)
{
    std::unique_ptr<OmekFreeMxfWriterOp1aTimedText> w(new OmekFreeMxfWriterOp1aTimedText());
    if (!w->CreateSequence(path.c_str(), options.c_str()))
        return nullptr;
    return w;
}

// A null object gives an empty vector, so an absent property shows up as a failed comparison with
// 16 expected bytes and not as a crash.
std::vector<std::uint8_t> Bytes(const mxflib::MDObjectPtr& object)
{
    if (!object)
        return {};
    const mxflib::DataChunk& d = object->GetData();
    return std::vector<std::uint8_t>(d.Data, d.Data + d.Size);
}

// Turns the result of TimedTextUuidBytes into a value that can be compared; a text it rejects
// gives an empty vector.
std::vector<std::uint8_t> UuidBytes(const std::string& text)
{
    std::uint8_t out[16];
    if (!TimedTextUuidBytes(text, out))
        return {};
    return std::vector<std::uint8_t>(out, out + 16);
}

// Makes repeatable binary data: byte i is seed plus (i * 7 mod 251), cut to eight bits. With seed
// 'P' (80), byte 1 is 87 and byte 61 is 80 + 176 = 256, which becomes 0, so even the 64-byte
// payload has a zero byte inside. Different seeds keep the payloads distinct.
std::string Payload(std::size_t size, char seed)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i * 7 % 251);
    return s;
}

class TimedTextWriter : public FreeMxfClipTest {
protected:
    // The registration is what lets OmekIo::New find the writer by its key; tests that construct
    // the class directly do not depend on it.
    TimedTextWriter() { OmekFormatRegistry::Register(OmekFreeMxfWriterOp1aTimedTextFormat()); }
    // Undoes the constructor's registration, since the fixture is built anew for each test and
    // would otherwise register the format again.
    ~TimedTextWriter() override { OmekFormatRegistry::Unregister(OmekFreeMxfWriterOp1aTimedTextFormat()); }
    // A directory per test, because each test has its own fixture object; equal file names in
    // different tests do not meet.
    qemtest::TempDir dir;
};

}  // namespace

TEST_F(TimedTextWriter, EssenceTypesFollowTheSubtitleInformation)
{
    // Must come before the essence types are used: their descriptors are created by name from this
    // dictionary.
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    const mxflib::Rational rate(24000, 1001);
    // The second case writes the document ID and the last resource ID without dashes; their 16
    // bytes must equal those of the dashed form.
    const struct {
        const char* what;
        std::string resourceId;
        std::vector<SubtitleResource> resources;
    } cases[] = {
        {"no resources, no id", "", {}},
        {"three resources, id without dashes",
         "6c2f1a7e2b7d4c319e0f5a8b7c6d5e4f",
         {{kFontId, "application/x-font-opentype", 10},
          {kImageIds[0], "image/png", 11},
          {"0a00000000004000800000000000000f", "image/png", 12}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OmekFreeMxfWriterOp1aTimedText clip;
        clip.mFrameRate = 23.976;
        // Both essence types below receive the address of this object, so it is declared before
        // them and outlives them.
        SubtitleInfo info;
        info.mResourceId = c.resourceId;
        info.mNamespaceUri = "urn:test";
        info.mDuration = 480;
        info.mAncillaryResources = c.resources;

        OmekMxfEssenceTypeTimedText text(&clip);
        // Has to precede CreateEssenceSource, which reads the information while it builds the
        // descriptor and fails without it, as the end of this test shows.
        text.SetSubtitleInfo(&info);
        ASSERT_TRUE(text.CreateEssenceSource(rate, 2, nullptr, 0));
        ASSERT_EQ(text.GetTrackCount(), 1);
        ASSERT_NE(text.GetEssenceSource(0), nullptr);
        EXPECT_EQ(text.GetEssenceSource(0)->GetBERSize(), 4);
        EXPECT_TRUE(text.GetEssenceSource(0)->CanIndex());
        const mxflib::MDObjectPtr d = text.GetDescriptor(0);
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->IsA("TimedTextDescriptor"));
        // The descriptor takes the exact fraction passed to CreateEssenceSource, not the rounded
        // 23.976 of the clip.
        EXPECT_EQ(d->GetString("SampleRate"), "24000/1001");
        EXPECT_EQ(d->GetInt64("ContainerDuration"), 480);
        // The test never sets an encoding, so UTF-8 must be there by default.
        EXPECT_EQ(d->GetString("UCSEncoding"), "UTF-8");
        EXPECT_EQ(d->GetString("NamespaceURI"), "urn:test");
        EXPECT_EQ(Bytes(d->Child(std::string("EssenceContainer"))),
                  (std::vector<std::uint8_t>{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x0d, 0x01, 0x03, 0x01,
                                             0x02, 0x13, 0x01, 0x01}));
        // An empty ID leaves the property out altogether; it is not written as 16 zero bytes.
        if (c.resourceId.empty())
            EXPECT_FALSE(d->Child(std::string("ResourceID")));
        else
            EXPECT_EQ(Bytes(d->Child(std::string("ResourceID"))), UuidBytes(kDocumentId));

        const mxflib::MDObjectPtr subs = d->Child(std::string("SubDescriptors"));
        OmekMxfEssenceTypeGenericStream generic(&clip);
        generic.SetSubtitleInfo(&info);
        ASSERT_TRUE(generic.CreateEssenceSource(rate, 2, nullptr, 0));
        // The generic type has no descriptor to offer, although creating its sources has just
        // succeeded. The resources are described only by the document's sub-descriptors.
        EXPECT_FALSE(generic.BuildEssenceDescriptor(rate, nullptr, 0));
        // With no resources the count is 0, and creating the sources still counts as success.
        EXPECT_EQ(generic.GetTrackCount(), static_cast<mxflib::Int32>(c.resources.size()));
        if (c.resources.empty()) {
            EXPECT_FALSE(subs);
            // Asking for a source beyond the count gives null.
            EXPECT_EQ(generic.GetEssenceSource(0), nullptr);
            continue;
        }
        ASSERT_TRUE(subs);
        ASSERT_EQ(subs->size(), c.resources.size());
        // Runs alongside the loop: sub-descriptor k, generic source k and resource k must be the
        // same resource, so both essence types have to keep the order of the list.
        std::size_t k = 0;
        for (const auto& entry : *subs) {
            const SubtitleResource& r = c.resources[k];
            // The property holds references, so each entry has to be followed to reach the
            // sub-descriptor itself.
            const mxflib::MDObjectPtr sub = entry.second->GetLink();
            ASSERT_TRUE(sub) << k;
            EXPECT_TRUE(sub->IsA("TimeTextResourceSubDescriptor"));
            EXPECT_EQ(Bytes(sub->Child(std::string("AncillaryResourceID"))), UuidBytes(r.mId)) << k;
            EXPECT_EQ(sub->GetString("MIMEMediaType"), r.mMimeType) << k;
            EXPECT_EQ(sub->GetUInt("EssenceStreamID"), static_cast<mxflib::UInt32>(r.mStreamId)) << k;
            QemMxf::MxfEssenceSource* source = generic.GetEssenceSource(k);
            ASSERT_NE(source, nullptr);
            // The source carries the number that the sub-descriptor gives as EssenceStreamID.
            // Unlike the document's source, it takes no part in the index.
            EXPECT_EQ(source->GetId(), r.mStreamId) << k;
            EXPECT_FALSE(source->CanIndex());
            ++k;
        }
    }
    // The same 16 bytes with and without dashes; other texts are no UUID.
    EXPECT_EQ(UuidBytes("0a000000-0000-4000-8000-00000000000f"), UuidBytes("0a00000000004000800000000000000f"));
    EXPECT_EQ(UuidBytes(std::string("urn:uuid:") + kFontId), UuidBytes(kFontId));
    // In order: an empty text, one digit short, one digit too many, a letter that is not
    // hexadecimal, and a file name.
    for (const char* bad : {"", "0a000000-0000-4000-8000-00000000000", "0a000000-0000-4000-8000-00000000000fa",
                            "0g000000-0000-4000-8000-00000000000f", "arial.ttf"})
        EXPECT_TRUE(UuidBytes(bad).empty()) << bad;

    // Without the subtitle information neither type builds anything.
    QemLog::Capture log;
    // This clip's essence types never get SetSubtitleInfo, so the null check on the information is
    // what stops them.
    OmekFreeMxfWriterOp1aTimedText clip;
    OmekMxfEssenceTypeTimedText text(&clip);
    EXPECT_FALSE(text.CreateEssenceSource(rate, 2, nullptr, 0));
    EXPECT_TRUE(Logged(log, "omek_mxf_essence_timed_text: OmekMxfEssenceTypeTimedText::BuildEssenceDescriptor - "
                            "!mpSubtitleInfo || !mpClip"));
    OmekMxfEssenceTypeGenericStream generic(&clip);
    EXPECT_FALSE(generic.CreateEssenceSource(rate, 2, nullptr, 0));
}

TEST_F(TimedTextWriter, DocumentsNameTheirResources)
{
    const std::string fontLink = "urn:uuid:" + std::string(kFontId);
    const struct {
        const char* what;
        std::string document;
        bool ok;
        // The text that follows "OmekFreeMxfWriterOp1aTimedText::" in the log; used only when the
        // parse must fail.
        const char* error;
        std::string resourceId;
        std::string ns;
        // Expected in order of first mention, with stream numbers counting up from 10. A repeated
        // reference adds no entry: "images/frame1.png" appears twice in the SMPTE-TT case but is
        // listed once, as 10, and the font follows as 11. File names there become UUIDs, whereas a
        // D-Cinema image must already name one.
        std::vector<SubtitleResource> resources;
    } cases[] = {
        {"D-Cinema fonts and images",
         DciDocument(),
         true,
         "",
         kDocumentId,
         "http://www.smpte-ra.org/schemas/428-7/2007/DCST",
         {{kFontId, "application/x-font-opentype", 10},
          {kImageIds[0], "image/png", 11},
          {kImageIds[1], "image/png", 12},
          {kImageIds[2], "image/png", 13}}},
        {"D-Cinema Id without urn, no resources",
         std::string("<DCSubtitle><Id>") + kDocumentId + "</Id></DCSubtitle>",
         true,
         "",
         kDocumentId,
         "http://www.smpte-ra.org/schemas/428-7/2007/DCST",
         {}},
        {"D-Cinema without id", "<DCSubtitle><LoadFont URI=\"x\"/></DCSubtitle>", false,
         "ParseDci - p_root->GetChildWithName( SubtitleID ) failed", "", "", {}},
        {"D-Cinema empty id", "<DCSubtitle><SubtitleID> </SubtitleID></DCSubtitle>", false,
         "ParseDci - p_id->GetBody() failed", "", "", {}},
        {"D-Cinema font without reference",
         std::string("<DCSubtitle><SubtitleID>") + kDocumentId + "</SubtitleID><LoadFont Id=\"f\"/></DCSubtitle>", false,
         "ParseDci - GetAttrWithName( URI ) failed", "", "", {}},
        {"D-Cinema empty image",
         std::string("<DCSubtitle><SubtitleID>") + kDocumentId + "</SubtitleID><Image/></DCSubtitle>", false,
         "ParseDci - GetBody() failed", "", "", {}},
        {"D-Cinema image by file name",
         std::string("<DCSubtitle><SubtitleID>") + kDocumentId + "</SubtitleID><Image>sub_0001.png</Image></DCSubtitle>",
         false, "ParseDci - the image reference names no UUID:", "", "", {}},
        {"SMPTE-TT images and a font",
         SmpteDocument("<TimedTextResourceID>" + std::string(kDocumentId) + "</TimedTextResourceID>",
                       "<div smpte:backgroundImage=\"images/frame1.png\"/><div><div font=\"Arial\"/>"
                       "<div smpte:backgroundImage=\"images/frame1.png\" font=\"Other\"/></div><div/>",
                       true),
         true,
         "",
         kDocumentId,
         "http://www.smpte-ra.org/schemas/2052-1/2010/smpte-tt",
         {{"fae19b98-d472-5de1-a7a6-7f56ab6a5736", "image/png", 10},
          {"fe16f8e4-57a9-56b5-a93c-6c27d6f61619", "application/x-font-opentype", 11}}},
        {"SMPTE-TT without resource id", SmpteDocument("", "<div/>"), true, "", "",
         "http://www.smpte-ra.org/schemas/2052-1/2013/smpte-tt", {}},
        {"SMPTE-TT without div", SmpteDocument("", "<p>text</p>"), false, "ParseSmpte - element_list.empty()", "", "",
         {}},
        {"SMPTE-TT without head", "<tt><body><div/></body></tt>", false,
         "ParseSmpte - pRoot->GetChildWithName( head ) failed", "", "", {}},
        {"SMPTE-TT without body", "<tt><head/></tt>", false, "ParseSmpte - pRoot->GetChildWithName( body ) failed", "",
         "", {}},
        {"SMPTE-TT empty resource id", SmpteDocument("<TimedTextResourceID/>", "<div/>"), false,
         "ParseSmpte - p_id->GetBody() failed", "", "", {}},
        {"html", "<html><body><div/></body></html>", false, "ParseXml - unknown root element \"html\"", "", "", {}},
        {"not XML", "<DCSubtitle>", false, "ParseXml - p_root->ParseString() failed", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QemLog::Capture log;
        // A new writer per case, since one writer accepts a single parse. ParseXml needs no
        // CreateSequence before it.
        OmekFreeMxfWriterOp1aTimedText w;
        ASSERT_EQ(w.ParseXml(c.document), c.ok);
        const SubtitleInfo* info = w.GetSubtitleInfo();
        // The information object exists even after a failed parse, which is why the second attempt
        // below is refused.
        ASSERT_NE(info, nullptr);
        if (!c.ok) {
            EXPECT_TRUE(Logged(log, std::string("omek_freemxf_writer_timed_text: OmekFreeMxfWriterOp1aTimedText::") +
                                        c.error));
            // The SubtitleInfo stays: the writer takes no second document.
            EXPECT_FALSE(w.ParseXml(DciDocument()));
            // The second document is a valid one, so the refusal is due to the earlier attempt and
            // not to its content.
            EXPECT_TRUE(Logged(log, "ParseXml - already have a SubtitleInfo instance"));
            continue;
        }
        // A successful parse must also be silent at error level.
        EXPECT_TRUE(log.OmekTexts(OmekLogError).empty());
        EXPECT_EQ(info->mResourceId, c.resourceId);
        EXPECT_EQ(info->mNamespaceUri, c.ns);
        EXPECT_EQ(info->mUcsEncoding, "UTF-8");
        ASSERT_EQ(info->mAncillaryResources.size(), c.resources.size());
        for (std::size_t k = 0; k < c.resources.size(); ++k) {
            EXPECT_EQ(info->mAncillaryResources[k].mId, c.resources[k].mId) << k;
            EXPECT_EQ(info->mAncillaryResources[k].mMimeType, c.resources[k].mMimeType) << k;
            EXPECT_EQ(info->mAncillaryResources[k].mStreamId, c.resources[k].mStreamId) << k;
        }
    }
}

TEST_F(TimedTextWriter, CallOrderAndClipParameters)
{
    const std::string path = dir.File("order.mxf");
    {
        QemLog::Capture log;
        // fps and count are needed: CreateHeader refuses the clip without
        // them (CreateSequence refuses count=0 itself, so it is given here
        // in the options alone).
        OmekFreeMxfWriterOp1aTimedText noRate;
        // The rate is checked before the file is made; with a count but no fps it is still 0 or
        // less.
        EXPECT_FALSE(noRate.CreateSequence(path.c_str(), "count=24"));
        EXPECT_TRUE(Logged(log, "OmekFreeMxfWriterOp1aTimedText::CreateHeader - mFrameRate <= 0.0"));
        // The last count is 2147483648, one more than the largest 32-bit value, 2147483647. The
        // first two both end in a count of 0 or less, one given and one left out.
        for (const char* options : {"fps=24,count=0", "fps=24", "fps=24,count=2147483648"}) {
            OmekFreeMxfWriterOp1aTimedText noCount;
            EXPECT_FALSE(noCount.CreateSequence(path.c_str(), 0, 1, 2, 2, options)) << options;
        }
        EXPECT_TRUE(Logged(log, "OmekFreeMxfWriterOp1aTimedText::CreateHeader - mFramesToBeWritten <= 0"));
        // The duration is written as a 32-bit count: a longer clip would
        // get a negative one.
        EXPECT_TRUE(Logged(log, "OmekFreeMxfWriterOp1aTimedText::CreateHeader - mFramesToBeWritten > INT32_MAX"));
    }
    // A new capture, so the messages of the refused clips above cannot satisfy the checks from
    // here on.
    QemLog::Capture log;
    std::unique_ptr<OmekFreeMxfWriterOp1aTimedText> w = Writer(path, "fps=24,count=48");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->mFramesToBeWritten, 48);
    const std::string png = Payload(64, 'P');
    // Refused because no document has been given yet, and it is the document that assigns the
    // stream number under which a resource is stored.
    EXPECT_FALSE(w->PutSubtitleResource(png.data(), 64, kImageIds[0]));
    EXPECT_TRUE(Logged(log, "PutSubtitleResource - !mIsDirty. Call PutSubtitleString() first"));
    // An empty or null text does not use up the writer: the real document is still accepted below.
    EXPECT_FALSE(w->PutSubtitleString(""));
    EXPECT_FALSE(w->PutSubtitleString(nullptr));
    EXPECT_TRUE(Logged(log, "PutSubtitleString - rSubtitleString.empty() || ParseXmlString() failed"));
    // No file yet.
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    const std::string document = DciDocument();
    // The first accepted document moves the writer on: the path did not exist before this call,
    // although CreateSequence had succeeded. From here resources are accepted and a second
    // document is refused.
    ASSERT_TRUE(w->PutSubtitleString(document.c_str()));
    EXPECT_FALSE(w->PutSubtitleString(document.c_str()));
    EXPECT_TRUE(Logged(log, "PutSubtitleString - mIsDirty"));
    const struct {
        const void* buffer;
        int size;
        const char* id;
        const char* error;
    } refused[] = {
        {nullptr, 64, kImageIds[0], "!pBuffer || size <= 0 || !id"},
        {png.data(), 0, kImageIds[0], "!pBuffer || size <= 0 || !id"},
        {png.data(), 64, nullptr, "!pBuffer || size <= 0 || !id"},
        // Exactly the id the document gave: a part of it is not enough.
        {png.data(), 64, "0a000000", "Could not find sid"},
        {png.data(), 64, "urn:uuid:0a000000-0000-4000-8000-000000000001", "Could not find sid"},
    };
    // These refusals must leave the writer usable, since the same image is stored successfully
    // right after the loop.
    for (const auto& c : refused) {
        EXPECT_FALSE(w->PutSubtitleResource(c.buffer, c.size, c.id));
        EXPECT_TRUE(Logged(log, std::string("PutSubtitleResource - ") + c.error)) << c.error;
    }
    EXPECT_TRUE(w->PutSubtitleResource(png.data(), 64, kImageIds[0]));
    // Once per resource: a second one is refused and the first stays.
    EXPECT_FALSE(w->PutSubtitleResource(png.data(), 64, kImageIds[0]));
    EXPECT_TRUE(Logged(log, "PutSubtitleResource - mpMXFFile->WriteGenericStream() failed"));
    // Frames and audio are no part of a timed-text file.
    char frame[16] = {};
    // Video and audio calls simply return false; they do not spoil the file, which is still
    // finished properly below.
    EXPECT_FALSE(w->PutFrame(frame, 16, 0, 16));
    int audio[4] = {};
    EXPECT_FALSE(w->SaveAudioFrames(0, 1, 2, 0, audio, 16));
    // Finishing succeeds although only one of the document's four resources was handed over.
    EXPECT_TRUE(w->EndWriting());
    // The writer is destroyed before the same path is opened for reading.
    w.reset();
    // The resource reads back; one never handed over has no data.
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    std::vector<char> out(64);
    unsigned length = 0;
    ASSERT_TRUE(clip->GetAncillaryResource(out.data(), &length, 64, kImageIds[0]));
    EXPECT_EQ(std::string(out.data(), length), png);
    // The descriptor still lists this image, so its stream number is found; the lookup fails one
    // step later, at the partition that should hold the data. An ID the descriptor does not list
    // gives "Could not find BodySID" instead.
    EXPECT_FALSE(clip->GetAncillaryResource(out.data(), &length, 64, kImageIds[1]));
    EXPECT_TRUE(log.HasPart("Could not find BodyPartition with given sid"));
}

TEST_F(TimedTextWriter, RecordedFileIsReadBackByFfprobeMediainfoAndOurReader)
{
    QemLog::Capture log;
    const std::string path = dir.File("subtitles.mxf");
    const std::string document = DciDocument();
    const std::string font = Payload(5000, 'F');
    // The single-byte image is the edge case: one byte less leaves a buffer size of 0 in the loop
    // at the end.
    const std::string images[3] = {Payload(700, 'a'), Payload(1, 'b'), Payload(4096, 'c')};
    {
        // Takes the route through the format registry, which the fixture filled. The lower-case
        // name must find the format although GetTypeKey returns it in capitals.
        std::unique_ptr<OmekIo> made(OmekIo::New("op1atimedtextfreemxf"));
        // A typed view of the object that made owns, needed for the subtitle calls; it is valid
        // only inside this block.
        auto* w = dynamic_cast<OmekFreeMxfWriterOp1aTimedText*>(made.get());
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->GetTypeKey(), "OP1ATIMEDTEXTFREEMXF");
        ASSERT_TRUE(w->CreateSequence(path.c_str(), "fps=24,count=240"));
        ASSERT_TRUE(w->PutSubtitleString(document.c_str()));
        // Resources in another order than the document's.
        ASSERT_TRUE(w->PutSubtitleResource(images[2].data(), static_cast<int>(images[2].size()), kImageIds[2]));
        ASSERT_TRUE(w->PutSubtitleResource(font.data(), static_cast<int>(font.size()), kFontId));
        ASSERT_TRUE(w->PutSubtitleResource(images[0].data(), static_cast<int>(images[0].size()), kImageIds[0]));
        ASSERT_TRUE(w->PutSubtitleResource(images[1].data(), static_cast<int>(images[1].size()), kImageIds[1]));
        // The file is closed explicitly here, so a failure while finishing shows up as a result;
        // the end of the block then destroys the writer before other programs read the file.
        ASSERT_TRUE(w->EndWriting());
    }
    // No failure of the writer, its essence or the MXF library (the file
    // adapter's own notes on new files are not this writer's).
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find("omek_freemxf") != std::string::npos || line.find("omek_mxf_essence") != std::string::npos ||
            line.find("libqemmxf") != std::string::npos || line.find("QemMxf::") != std::string::npos)
            ADD_FAILURE() << line;

    const std::string probe =
        Shell("ffprobe -v error -show_entries stream=codec_name,codec_type:format=format_name,duration -of compact '" + path + "' 2>&1");
    // The document spans the clip's 240 frames at 24 fps.
    EXPECT_NE(probe.find("format|format_name=mxf|duration=10.000000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=ttml|codec_type=subtitle"), std::string::npos) << probe;
    qemtest::ExpectMxfLabels(path, false, "OP-1a");
    const std::string info = Shell("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("OP-1a"), std::string::npos) << info;
    EXPECT_NE(info.find("Timed Text Track"), std::string::npos) << info;
    EXPECT_NE(info.find("Format                                   : Timed Text"), std::string::npos) << info;
    EXPECT_NE(info.find("Duration                                 : 10 s 0 ms"), std::string::npos) << info;
    EXPECT_NE(info.find("Closed / Complete"), std::string::npos) << info;

    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->mHasSubtitles);
    EXPECT_EQ(clip->mFrameRate, 24.0);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 240);
    const SubtitleInfo& read = *clip->Imp()->mpSubtitleInfo;
    // The reader builds its ID text from the 16 stored bytes and adds the URN prefix, which the
    // writer's own information lacks.
    EXPECT_EQ(read.mResourceId, std::string("urn:uuid:") + kDocumentId);
    EXPECT_EQ(read.mDuration, 240);
    // Listed in the document's order with the numbers 10 to 13, although the third image was
    // handed over first: the numbers are fixed when the document is parsed, not when the data
    // arrives.
    const struct {
        const char* id;
        const char* mime;
        int sid;
        const std::string* bytes;
    } expected[] = {
        {kFontId, "application/x-font-opentype", 10, &font},
        {kImageIds[0], "image/png", 11, &images[0]},
        {kImageIds[1], "image/png", 12, &images[1]},
        {kImageIds[2], "image/png", 13, &images[2]},
    };
    ASSERT_EQ(read.mAncillaryResources.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(read.mAncillaryResources[k].mId, std::string("urn:uuid:") + expected[k].id) << k;
        EXPECT_EQ(read.mAncillaryResources[k].mMimeType, expected[k].mime) << k;
        EXPECT_EQ(read.mAncillaryResources[k].mStreamId, expected[k].sid) << k;
    }
    std::string text;
    ASSERT_TRUE(clip->GetTimedTextResource(text));
    EXPECT_EQ(text, document);

    // Each resource by its UUID digits (a part of its URN text), into a
    // buffer of exactly its size; one byte less is refused.
    for (const auto& e : expected) {
        // The vector has exactly this size, so the first call must accept a buffer without a spare
        // byte.
        const int size = static_cast<int>(e.bytes->size());
        std::vector<char> out(static_cast<std::size_t>(size));
        unsigned length = 0;
        ASSERT_TRUE(clip->GetAncillaryResource(out.data(), &length, size, e.id)) << e.id;
        EXPECT_EQ(std::string(out.data(), length), *e.bytes) << e.id;
        // A capture for this refusal alone, so the message cannot come from an earlier resource.
        QemLog::Capture small;
        // Set to 99 so that the 0 checked below must come from the refused call.
        length = 99;
        EXPECT_FALSE(clip->GetAncillaryResource(out.data(), &length, size - 1, e.id)) << e.id;
        // For the one-byte image the size passed is 0. That call must fail and give length 0 as
        // well, but its message is not checked.
        if (size > 1) {
            EXPECT_TRUE(small.HasPart("Output buffer too small")) << e.id;
        }
        EXPECT_EQ(length, 0u);
    }
}

TEST_F(TimedTextWriter, SmpteTimedTextFileWithItsImage)
{
    const std::string path = dir.File("smpte.mxf");
    // The document refers to its image by file name and contains no UUID, neither for the image
    // nor for itself.
    const std::string document =
        SmpteDocument("", "<div smpte:backgroundImage=\"images/frame1.png\"><p>x</p></div>", true);
    // The ID the writer derives from "images/frame1.png"; the parsing test expects the same value.
    // The caller has to hand the image over under this ID, because the file name is not what the
    // writer looks up.
    const std::string imageId = "fae19b98-d472-5de1-a7a6-7f56ab6a5736";
    const std::string png = Payload(333, 'i');
    {
        std::unique_ptr<OmekFreeMxfWriterOp1aTimedText> w =
            Writer(path, "fps=25,count=100,assetid=000102030405060708090a0b0c0d0e0f");
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->PutSubtitleString(document.c_str()));
        ASSERT_TRUE(w->PutSubtitleResource(png.data(), static_cast<int>(png.size()), imageId.c_str()));
        // Destruction finishes the file.
    }
    // 100 frames at 25 fps make the 4 seconds expected below.
    const std::string probe =
        Shell("ffprobe -v error -show_entries stream=codec_name:format=duration -of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("stream|codec_name=ttml"), std::string::npos) << probe;
    EXPECT_NE(probe.find("format|duration=4.000000"), std::string::npos) << probe;
    // The asset identifier is the material number of the file package's UMID.
    const std::string umid =
        Shell("ffprobe -v error -show_entries stream_tags=file_package_umid -of default=nw=1:nk=1 '" + path + "'");
    // ffprobe prints the UMID in capitals, so the lower-case option value is searched for in upper
    // case.
    EXPECT_NE(umid.find("000102030405060708090A0B0C0D0E0F"), std::string::npos) << umid;

    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    const SubtitleInfo& read = *clip->Imp()->mpSubtitleInfo;
    // No TimedTextResourceID: the descriptor has no ResourceID.
    EXPECT_EQ(read.mResourceId, "");
    ASSERT_EQ(read.mAncillaryResources.size(), 1u);
    // The only resource gets the first stream number, as in the D-Cinema documents.
    EXPECT_EQ(read.mAncillaryResources[0].mStreamId, 10);
    std::string text;
    ASSERT_TRUE(clip->GetTimedTextResource(text));
    EXPECT_EQ(text, document);
    std::vector<char> out(png.size());
    unsigned length = 0;
    // For reading, a part of the ID is enough; PutSubtitleResource above needed it in full.
    ASSERT_TRUE(clip->GetAncillaryResource(out.data(), &length, static_cast<int>(out.size()), "fae19b98"));
    EXPECT_EQ(std::string(out.data(), length), png);
}
