// qemffio::LayerAvio: the file of an FFmpeg demuxer or muxer through the
// media I/O layer. Its AVIOContext reads, writes and seeks with positional
// transfers of a qemos::BufferedFile, so the transfer fault hook reaches
// every byte FFmpeg moves for our readers and writers (FFmpeg's own file
// protocol is not used), and a write the disk refused fails the write that
// FFmpeg asked for and the Close that ends the file. Serve also hands
// FFmpeg the layer's opening of further files (io_open, io_close2: the
// reread of a muxer's own output, the segments a demuxer names), so that
// no file FFmpeg opens for us bypasses the layer.
//
// One thread at a time uses it, as one thread at a time uses a format
// context. It must outlive the format context it serves.
#pragma once

#include "platform/os/BufferedFile.h"
#include "platform/os/TransferFailure.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVInputFormat;

namespace qemffio {

class LayerAvio {
public:
    static constexpr int kBuffer = 64 << 10;  // FFmpeg's buffer of the context

    LayerAvio() = default;
    // Frees the context and closes the file; a failure then is lost: Close
    // where the result matters.
    ~LayerAvio();
    LayerAvio(const LayerAvio&) = delete;
    LayerAvio& operator=(const LayerAvio&) = delete;

    // Opens path for reading, or (write) creates it or cuts it to nothing
    // for writing: 0 or an AVERROR. An open file is closed first.
    int Open(const std::string& path, bool write);
    bool IsOpen() const { return mContext != nullptr; }
    AVIOContext* Context() const { return mContext; }

    // The context becomes format's pb (custom I/O), and the further files
    // FFmpeg opens for format (and the formats it nests in it) open
    // through the layer too: local files only (a "file:" name or a path),
    // any other protocol is refused. Their failures count as this file's.
    void Serve(AVFormatContext* format);

    // Hands what FFmpeg still holds to the file and closes it: 0, or the
    // AVERROR of the first write FFmpeg could not make or of the close (of
    // a further file written for it too). The context is gone afterwards
    // in any case.
    int Close();
    // "<call> failed on <path>: <reason>" of the latest failure, "" while
    // none failed.
    std::string Failure() const;
    // The first refused write-side call of the file or of a further file
    // FFmpeg opened through Serve (for a file written: a refused read of a
    // further file too, a muxer's read back of its output), with its
    // offset, reason and path.
    qemos::TransferFailure WriteFailure() const;
    // How many reads FFmpeg asked for the disk refused (a read that starts
    // on a refused transfer unit; one that reaches it gets the bytes before
    // it): a demuxer's packet read while this rose may be cut short, and
    // FFmpeg's end of file is then no end of the file.
    std::uint64_t ReadFailures() const { return mReadFailures; }
    // Where the latest refused read started (-1: none was refused).
    std::int64_t RefusedAt() const { return mRefusedAt; }

private:
    static int ReadPacket(void* opaque, std::uint8_t* buffer, int size);
    static int WritePacket(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t SeekTo(void* opaque, std::int64_t offset, int whence);
    static int OpenFurther(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                           AVDictionary** options);
    static int CloseFurther(AVFormatContext* format, AVIOContext* pb);
    void Free();

    qemos::BufferedFile mFile;
    AVIOContext* mContext = nullptr;
    std::int64_t mPosition = 0;
    bool mWrite = false;
    int mWriteError = 0;  // AVERROR of the first write that failed
    std::uint64_t mReadFailures = 0;
    std::int64_t mRefusedAt = -1;
    // The failures of the further files opened for this one (null until
    // Open); they go to the ledger in force at Open too.
    std::shared_ptr<qemos::FailureRecord> mFurther;
    bool mIsFurther = false;  // opened by FFmpeg through io_open
};

// avformat_open_input over io: io is opened on path for reading and
// becomes the pb of *format (allocated here when null), which then leaves
// it to io (custom I/O: avformat_close_input does not close it). 0 or an
// AVERROR; on failure *format is freed and null, as avformat_open_input
// leaves it.
int OpenInput(AVFormatContext** format, const char* path, const AVInputFormat* inputFormat, AVDictionary** options,
              LayerAvio& io);

}  // namespace qemffio
