// The timed-text flavour and the writer core's timed-text and generic-
// stream writes: the document is one clip-wrapped element behind the
// header, each ancillary resource a generic stream partition of its own
// body SID, and the file reads back with mediainfo and our reader.
#include "ReaderFixture.h"
#include "WriterFixture.h"

#include "libqemmxf/MxfFileOp1aTimedText.h"
#include "libqemmxf/MxfReader.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace QemMxf;
using namespace mxftest;

namespace {

const mxflib::UInt8 kTimedTextContainer[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                                               0x0D, 0x01, 0x03, 0x01, 0x02, 0x13, 0x01, 0x01};
const mxflib::UInt8 kGenericPartitionKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                                0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x11, 0x00};

// The timed-text document's type (one source, clip wrapped) or the
// generic streams' type (one source per stream ID).
class TextType : public MxfEssenceType {
public:
    explicit TextType(std::vector<mxflib::Int32> ids = {}) : mIds(std::move(ids))
    {
        mTrackCount = mIds.empty() ? 1 : static_cast<mxflib::Int32>(mIds.size());
    }

    bool CreateEssenceSource(mxflib::Rational rate, int, const mxflib::UInt8*, mxflib::Int32) override
    {
        for (mxflib::Int32 i = 0; i < mTrackCount; ++i) {
            mxflib::MDObjectPtr d = BuildEssenceDescriptor(rate, nullptr, 0);
            auto source = std::make_shared<TestSource>(d, rate, 0x17, 0x0B);
            source->SetId(mIds.empty() ? 0 : mIds[static_cast<std::size_t>(i)]);
            mDescriptors.push_back(d);
            mEssenceSources.push_back(source);
        }
        return true;
    }

    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational rate, const mxflib::UInt8*, mxflib::Int32) override
    {
        mxflib::MDObjectPtr d(new mxflib::MDObject(std::string("TimedTextDescriptor")));
        d->SetValue(mxflib::EssenceContainer_UL, mxflib::DataChunk(16, kTimedTextContainer));
        mxflib::MDObjectPtr r = d->AddChild(mxflib::SampleRate_UL);
        r->SetInt("Numerator", rate.Numerator);
        r->SetInt("Denominator", rate.Denominator);
        const mxflib::UInt8 id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        d->AddChild("ResourceID")->SetValue(id, 16);
        d->SetString("UCSEncoding", "UTF-8");
        d->SetString("NamespaceURI", "http://www.smpte-ra.org/schemas/428-7/2010/DCST");
        return d;
    }

private:
    std::vector<mxflib::Int32> mIds;
};

std::vector<mxflib::UInt8> Bytes(const std::string& text)
{
    return std::vector<mxflib::UInt8>(text.begin(), text.end());
}

EditUnitData Unit(const std::vector<mxflib::UInt8>& bytes)
{
    EditUnitData d;
    d.mpBuffer = bytes.data();
    d.mFilledSize = static_cast<mxflib::Int32>(bytes.size());
    return d;
}

// Positions of every occurrence of a 16-byte key.
std::vector<std::size_t> Find(const std::vector<mxflib::UInt8>& d, const mxflib::UInt8* key)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i + 16 <= d.size(); ++i)
        if (std::memcmp(&d[i], key, 16) == 0)
            out.push_back(i);
    return out;
}

// A prepared timed-text writer with resources of the stream IDs given.
struct Writer {
    explicit Writer(const std::string& path, std::vector<mxflib::Int32> resources)
    {
        for (mxflib::Int32 id : resources)
            info.mAncillaryResources.push_back(TimedTextResource{static_cast<mxflib::UInt32>(id)});
        LoadFreeMxfDictionary();
        file.SetFrameRate(25.0);
        auto* text = new TextType();
        text->CreateEssenceSource(mxflib::Rational(25, 1), 2, nullptr, 0);
        file.SetEssenceTypeTimedText(text);
        if (!resources.empty()) {
            auto* generic = new TextType(resources);
            generic->CreateEssenceSource(mxflib::Rational(25, 1), 2, nullptr, 0);
            file.SetEssenceTypeGenericStream(generic);
        }
        file.SetTimedTextInfo(&info);
        created = file.Create(path);
    }
    TimedTextInfo info;
    MxfFileOp1aTimedText file;
    bool created = false;
};

} // namespace

TEST(MxfTimedText, TheDocumentAndEachResourceGetPartitionsOfTheirOwn)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("subtitles.mxf");
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SubtitleReel>hello</SubtitleReel>";
    const std::vector<mxflib::UInt8> doc = Bytes(document), font = Bytes(std::string(3000, 'F')),
                                     image = Bytes(std::string(700, 'P'));
    {
        Writer w(path, {3, 4});
        ASSERT_TRUE(w.created);
        ASSERT_TRUE(w.file.Prepare());
        // Two more body streams, of body SIDs 3 and 4, in that order.
        EXPECT_EQ(w.file.WriteTimedText(Unit(doc)), 1);
        EXPECT_EQ(w.file.WriteGenericStream(Unit(font), 3), 1);
        EXPECT_EQ(w.file.WriteGenericStream(Unit(image), 4), 1);
        QemLog::Capture log;
        EXPECT_EQ(w.file.WriteGenericStream(Unit(image), 9), -1);
        EXPECT_TRUE(log.Has("mpBodyWriter->QEMSetStream() failed"));
        EXPECT_TRUE(w.file.FinalizeMxflibObjects());
    }
    const std::vector<mxflib::UInt8> d = FileBytes(path);
    // The document behind the header, under its key.
    static const mxflib::UInt8 textKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                              0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x0B, 0x01};
    const std::vector<std::size_t> text = Find(d, textKey);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(std::string(d.begin() + text[0] + 20, d.begin() + text[0] + 20 + document.size()), document);
    // Two generic stream partitions, of body SIDs 3 and 4, after the
    // document, each followed by its resource; they keep their key after
    // the update at the end.
    const std::vector<std::size_t> generic = Find(d, kGenericPartitionKey);
    ASSERT_EQ(generic.size(), 2u);
    EXPECT_GT(generic[0], text[0]);
    static const mxflib::UInt8 streamKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0C,
                                                0x0D, 0x01, 0x05, 0x05, 0x01, 0x00, 0x00, 0x00};
    const std::vector<std::size_t> payloads = Find(d, streamKey);
    ASSERT_EQ(payloads.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const std::size_t pack = generic[static_cast<std::size_t>(k)];
        // The body SID of the pack: behind the 16-byte key, the BER length,
        // versions, KAG, four 8-byte positions, header and index byte
        // counts and the index SID.
        const std::size_t ber = d[pack + 16] & 0x80 ? 1 + (d[pack + 16] & 0x7F) : 1;
        const std::size_t sidAt = pack + 16 + ber + 2 + 2 + 4 + 8 * 3 + 8 + 8 + 4 + 8;
        const mxflib::UInt32 sid = (d[sidAt] << 24) | (d[sidAt + 1] << 16) | (d[sidAt + 2] << 8) | d[sidAt + 3];
        EXPECT_EQ(sid, k == 0 ? 3u : 4u);
        EXPECT_GT(payloads[static_cast<std::size_t>(k)], pack);
    }
    const std::size_t fontAt = payloads[0] + 20;
    EXPECT_EQ(std::string(d.begin() + fontAt, d.begin() + fontAt + 3000), std::string(3000, 'F'));

    // mediainfo reads the file as MXF with its timed text; our reader
    // opens it.
    const std::string info = mxftest::Run("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("MXF"), std::string::npos) << info;
    EXPECT_NE(info.find("OP-1a"), std::string::npos) << info;
    EXPECT_NE(info.find("Timed Text Track"), std::string::npos) << info;
    EXPECT_NE(info.find("Closed / Complete"), std::string::npos) << info;
    MxfReader reader(path);
    reader.Open(std::string(), true);
    EXPECT_FALSE(reader.mTimedTextNamespace.empty());
}

TEST(MxfTimedText, WritesNeedAPreparedFileAndFinalizeNeedsAWrittenOne)
{
    qemtest::TempDir dir;
    const std::vector<mxflib::UInt8> doc = Bytes("<x/>");
    {
        const std::string path = dir.File("unprepared.mxf");
        Writer w(path, {});
        ASSERT_TRUE(w.created);
        QemLog::Capture log;
        EXPECT_EQ(w.file.WriteTimedText(Unit(doc)), -1);
        EXPECT_TRUE(log.Has("!mpEssenceTypeTimedText || !mpBodyWriter"));
        EXPECT_EQ(w.file.WriteGenericStream(Unit(doc), 3), -1);
        // Not prepared, nothing written: finalizing fails and leaves the
        // file as it is (empty).
        EXPECT_FALSE(w.file.FinalizeMxflibObjects());
        EXPECT_TRUE(log.Has("!mIsDirty || !mpBodyWriter || !mpFooterPartition"));
        EXPECT_TRUE(FileBytes(path).empty());
    }
    {
        // A resource whose stream ID has no generic-stream source.
        const std::string path = dir.File("missing.mxf");
        Writer w(path, {3});
        w.info.mAncillaryResources.push_back(TimedTextResource{7});
        QemLog::Capture log;
        EXPECT_FALSE(w.file.Prepare());
        EXPECT_TRUE(log.Has("mpBodyWriter->QEMAddStream( p_body_stream_generic_stream ) failed"));
    }
}
