// MXF files from outside, cut and garbled, through the reader: the
// partition walk with the RIP and index rebuilds, index segments parsed on
// their own, the body and GC readers with the read handlers over every
// element, and the whole opening of the file as the clip module does it.
#include "libqemmxf/MxfHelpers.h"
#include "libqemmxf/MxfReader.h"
#include "platform/mxflib/QEMMXFFile.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Scratch files go to $TMPDIR when it is set (CTest's corpus replays point
// it at a memory-backed folder, so that rewriting the file for every input
// does not wait for the disk), to /tmp otherwise.
std::string ScratchFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

void ReadBody(const mxflib::QEMMXFFilePtr& file, mxflib::UInt32 sid, std::vector<mxflib::UInt8>& buffer)
{
    mxflib::BodyReader body(file);
    if (!body.MakeGCReader(sid))
        return;
    mxflib::GCReaderPtr gc = body.GetGCReader(sid);
    auto video = std::make_shared<mxflib::VideoDataHandler>();
    video->mWrappingType = mxflib::WrappingTypeFrame;
    video->mpBuffer = buffer.data();
    video->mBufferSize = static_cast<mxflib::UInt32>(buffer.size());
    auto sound = std::make_shared<mxflib::AudioDataHandler>();
    sound->mWrappingType = mxflib::WrappingTypeFrame;
    sound->mpBuffer = buffer.data();
    sound->mBufferSize = static_cast<mxflib::UInt32>(buffer.size() / 2);
    auto system = std::make_shared<mxflib::SystemItemDataHandler>();
    system->mpBuffer = buffer.data();
    system->mBufferSize = 64;
    gc->SetDefaultHandler(video);
    gc->SetDataHandler(0x16010101, sound);
    gc->SetDataHandler(0x14010101, system);
    body.Seek(sid, 0);
    for (int i = 0; i < 200 && body.ReadFromFile(); ++i) {
    }
    // Clip-wrapped reads at positions the file names.
    video->mpFile = file;
    video->mWrappingType = mxflib::WrappingTypeClip;
    video->mOpAtomEssenceStartPos = body.StreamToFile(sid, 0);
    video->mEditUnitByteCount = 1000;
    video->mFirstFrameHeaderSize = 0;
    for (int frame = 0; frame < 4; ++frame) {
        video->mWantedFrame = frame;
        video->HandleClipWrappedFile();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = QemMxf::LoadFreeMxfDictionary();
    if (!loaded)
        return 0;
    static std::vector<mxflib::UInt8> buffer(1 << 20);

    // The index segments of the bytes on their own.
    mxflib::IndexTable segments;
    segments.AddSegments(data, size);
    mxflib::ParseIndexSegment(data, size);

    // The partition walk and the index rebuild, for the file types that
    // change the search.
    mxflib::DataChunkPtr bytes(new mxflib::DataChunk(size, data));
    for (int fileType : {20, 1, 8}) {
        mxflib::QEMMXFFilePtr file(new mxflib::QEMMXFFile());
        if (!file->OpenMemory(bytes))
            break;
        mxflib::IndexTablePtr table(new mxflib::IndexTable());
        for (mxflib::Position unit : {mxflib::Position(0), mxflib::Position(7), mxflib::Position(1000000)})
            file->BuildIndexTable_QEM(fileType, table, unit == 0, unit, fileType == 8, true, 0);
        mxflib::IndexPos pos;
        table->Lookup(3, pos);
        if (fileType == 20)
            ReadBody(file, table->BodySID ? table->BodySID : 1, buffer);
    }

    // The whole opening through a file of the name the reader wants.
    // One file of the process, removed at its end.
    struct TempFile {
        std::string path;
        TempFile()
        {
            std::string name = ScratchFolder() + "/mxf_reader_fuzz_XXXXXX.mxf";
            const int fd = mkstemps(name.data(), 4);
            if (fd >= 0)
                close(fd);
            path = name;
        }
        ~TempFile() { unlink(path.c_str()); }
    };
    static TempFile temp;
    const std::string& path = temp.path;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        QemMxf::MxfReader r(path);
        r.mEstimateFrameCount = true;
        if (r.Open(std::string(), true)) {
            if (r.mVideoTrackCount > 0)
                r.OpenVideo();
            if (r.mAudioTrackCount > 0)
                r.OpenAudio();
            r.InitVideoDataHandlers();
            r.InitAudioDataHandlers();
            r.GetReelName();
            if (r.UpdateIndexTable(0, true, r.GetVideoFrameSize()) && r.mpBodyParser) {
                mxflib::IndexPos pos;
                r.mpTable->Lookup(0, pos);
                r.mpBodyParser->Seek(r.mBodySID, pos.Location);
                if (auto v = std::dynamic_pointer_cast<mxflib::VideoDataHandler>(r.mpVideoDataHandler)) {
                    v->mpBuffer = buffer.data();
                    v->mBufferSize = static_cast<mxflib::UInt32>(buffer.size());
                }
                for (auto& h : r.mpAudioDataHandlerArray)
                    if (auto a = std::dynamic_pointer_cast<mxflib::AudioDataHandler>(h)) {
                        a->mpBuffer = buffer.data();
                        a->mBufferSize = static_cast<mxflib::UInt32>(buffer.size());
                    }
                for (int i = 0; i < 100 && r.mpBodyParser->ReadFromFile(); ++i) {
                }
            }
        }
    }
    return 0;
}
