// In-place modification of existing MXF files: whole picture frames and
// sound edit units of clip-wrapped P2 OP-Atom files (one essence per file,
// every frame in one KLV), and the timecode of the system items of OP1a
// files. The file is opened read-write through an MXF reader of the
// object's own; every write replaces the bytes of one edit unit with as
// many bytes, so partitions, index tables and header metadata stay as they
// are. A write that would not fit the essence exactly (another frame size,
// an edit unit outside the clip) is refused before anything is written.
// Nothing is rolled back: edit units written before a failure stay written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace QemMxf {
class MxfReader;
}

namespace QemFileModification {

class FileModification {
public:
    enum { ModifyVideoFlag = 1, ModifyAudioFlag = 2 };

    FileModification(const std::string& fileName, const std::string& options)
        : mFileName(fileName), mOptions(options)
    {
    }
    virtual ~FileModification() = default;
    FileModification(const FileModification&) = delete;
    FileModification& operator=(const FileModification&) = delete;

    // Replaces one picture frame; filled must be the file's frame size
    // (frame 0 with its leading header, if the file has one; any other
    // frame may be handed with that header in front, which is skipped).
    virtual bool ModifyVideo(int editUnit, const std::uint8_t* pBuffer, int filled) = 0;
    // Replaces one sound edit unit of every sound track of the file.
    virtual bool ModifyAudio(int editUnit, const std::uint8_t* pBuffer, int filled) = 0;
    // Rewrites the system-item timecode of count frames (0: to the end)
    // from startFrame on, counting up from the packed BCD timecode.
    virtual bool ModifyTimecode(int timecode, int startFrame, int count) = 0;
    virtual bool Init() = 0;

    const std::string& GetFileName() const { return mFileName; }

protected:
    friend FileModification* CreateFileModification(const std::string&, const std::string&, int);
    std::string mFileName;
    std::string mOptions;
    // ModifyVideoFlag | ModifyAudioFlag: the essence the caller modifies.
    int mFlags = 0;
};

// A modifier for a file whose name ends with ".mxf" (any case), null for
// any other name. The caller owns it.
FileModification* CreateFileModification(const std::string& fileName, const std::string& options, int flags);

class FileModificationMxf : public FileModification {
public:
    FileModificationMxf(const std::string& fileName, const std::string& options);
    ~FileModificationMxf() override;

    bool ModifyVideo(int editUnit, const std::uint8_t* pBuffer, int filled) override;
    bool ModifyAudio(int editUnit, const std::uint8_t* pBuffer, int filled) override;
    bool ModifyTimecode(int timecode, int startFrame, int count) override;
    bool Init() override;

    bool OpenFile();
    bool InitDataHandlers();
    // File position of the first byte of the clip-wrapped essence value
    // (its length into mEssenceLength); 0 on failure.
    std::int64_t GetOpAtomEssenceStartPosition();

    QemMxf::MxfReader* GetReader() const { return mpMxfReader.get(); }

private:
    // Settles frame size and leading-header size on the first picture
    // write and checks them against the length of the essence.
    bool PrepareVideoLayout();

    int mLastEditUnit = 0;
    std::unique_ptr<QemMxf::MxfReader> mpMxfReader;
    std::int64_t mEssenceStart = 0;
    std::int64_t mEssenceLength = -1;
};

} // namespace QemFileModification
