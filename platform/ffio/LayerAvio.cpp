#include "platform/ffio/LayerAvio.h"

#include "platform/os/UnbufferedFile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qemffio {

LayerAvio::~LayerAvio()
{
    Free();
    mFile.Close();
}

void LayerAvio::Free()
{
    if (!mContext)
        return;
    // The context's buffer may have been replaced by FFmpeg: the one it
    // holds now is freed.
    av_freep(&mContext->buffer);
    avio_context_free(&mContext);
}

int LayerAvio::Open(const std::string& path, bool write)
{
    if (mContext)
        Close();
    mPosition = 0;
    mWrite = write;
    mWriteError = 0;
    mRefusedAt = -1;
    mFurther = std::make_shared<qemos::FailureRecord>(qemos::FailureScope::Current());
    // A muxer's further files serve its output: its read back of what it
    // wrote, refused, fails the writing.
    mFurther->SetReadsAreWrites(write);
    if (const int error = mFile.Open(path, write ? qemos::BufferedFile::Create : qemos::BufferedFile::ReadOnly))
        return AVERROR(error);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    mContext = buffer ? avio_alloc_context(buffer, kBuffer, write ? 1 : 0, this, write ? nullptr : &ReadPacket,
                                           write ? &WritePacket : nullptr, &SeekTo)
                      : nullptr;
    if (!mContext) {
        av_free(buffer);
        mFile.Close();
        return AVERROR(ENOMEM);
    }
    return 0;
}

int LayerAvio::ReadPacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto* self = static_cast<LayerAvio*>(opaque);
    std::size_t got = 0;
    if (const int error = self->mFile.ReadAt(self->mPosition, buffer, static_cast<std::size_t>(size), &got)) {
        // FFmpeg asks for a whole buffer, more than the demuxer may need:
        // the bytes before the transfer unit the disk refused are handed
        // over, so that only a read that needs the refused place fails.
        // From now on FFmpeg reads what it asks for directly and a seek
        // seeks, rather than reading through what lies between (the refused
        // place among it).
        self->mContext->direct = 1;
        got = 0;
        const std::size_t wanted = static_cast<std::size_t>(size);
        while (got < wanted) {
            const std::int64_t at = self->mPosition + static_cast<std::int64_t>(got);
            const std::size_t unit =
                std::min<std::size_t>(wanted - got, static_cast<std::size_t>(qemos::UnitsDown(at) + qemos::kTransferUnit - at));
            std::size_t done = 0;
            if (self->mFile.ReadAt(at, buffer + got, unit, &done) != 0)
                break;
            got += done;
            if (done < unit)
                break;  // the end of the file
        }
        if (got == 0) {
            ++self->mReadFailures;
            self->mRefusedAt = self->mPosition;
            return AVERROR(error);
        }
    }
    if (got == 0)
        return AVERROR_EOF;
    self->mPosition += static_cast<std::int64_t>(got);
    return static_cast<int>(got);
}

int LayerAvio::WritePacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto* self = static_cast<LayerAvio*>(opaque);
    if (self->mWriteError)
        return self->mWriteError;
    if (const int error = self->mFile.WriteAt(self->mPosition, buffer, static_cast<std::size_t>(size))) {
        self->mWriteError = AVERROR(error);
        return self->mWriteError;
    }
    self->mPosition += size;
    return size;
}

std::int64_t LayerAvio::SeekTo(void* opaque, std::int64_t offset, int whence)
{
    auto* self = static_cast<LayerAvio*>(opaque);
    std::int64_t size = 0;
    if (whence & AVSEEK_SIZE) {
        const int error = self->mFile.Size(&size);
        return error ? AVERROR(error) : size;
    }
    std::int64_t at = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        at = self->mPosition + offset;
        break;
    case SEEK_END:
        if (const int error = self->mFile.Size(&size))
            return AVERROR(error);
        at = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (at < 0)
        return AVERROR(EINVAL);
    self->mPosition = at;
    return at;
}

void LayerAvio::Serve(AVFormatContext* format)
{
    format->pb = mContext;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Nested formats keep the caller's opaque: it leads back here.
    format->opaque = this;
    format->io_open = &OpenFurther;
    format->io_close2 = &CloseFurther;
}

int LayerAvio::OpenFurther(AVFormatContext* format, AVIOContext** pb, const char* url, int flags, AVDictionary**)
{
    auto* self = static_cast<LayerAvio*>(format->opaque);
    if (!self || !url || !pb)
        return AVERROR(EINVAL);
    std::string path(url);
    if (path.compare(0, 5, "file:") == 0)
        path.erase(0, 5);
    else if (path.find("://") != std::string::npos)
        return AVERROR(EPERM);  // a local file's reader or writer opens local files only
    auto further = std::make_unique<LayerAvio>();
    further->mIsFurther = true;
    int opened;
    {
        const qemos::FailureScope scope(self->mFurther);
        opened = further->Open(path, (flags & AVIO_FLAG_WRITE) != 0);
    }
    if (opened < 0)
        return opened;
    *pb = further->Context();
    further.release();  // owned by its context until CloseFurther
    return 0;
}

int LayerAvio::CloseFurther(AVFormatContext* format, AVIOContext* pb)
{
    if (!pb)
        return 0;
    auto* further = static_cast<LayerAvio*>(pb->opaque);
    if (!further || !further->mIsFurther || pb != further->mContext) {
        // Not one of ours (never so while Serve is in force).
        avio_close(pb);
        return 0;
    }
    const int result = further->Close();
    delete further;
    return result;
}

qemos::TransferFailure LayerAvio::WriteFailure() const
{
    qemos::TransferFailure failure = mFile.WriteFailure();
    if (!failure.Failed() && mFurther)
        failure = mFurther->FirstWrite();  // a muxer's read back among them
    return failure;
}

int LayerAvio::Close()
{
    if (!mContext && !mFile.IsOpen())
        return mWriteError;
    int result = 0;
    if (mContext && mWrite) {
        avio_flush(mContext);
        if (mContext->error < 0)
            result = mContext->error;
    }
    Free();
    if (const int closed = mFile.Close())
        if (mWrite && result == 0)
            result = AVERROR(closed);
    if (result == 0)
        result = mWriteError;
    // A muxer's further files serve its output (its own output read back
    // among them): any refusal of theirs is a failure of the writing.
    if (result == 0 && mWrite && mFurther) {
        const qemos::TransferFailure further = WriteFailure();
        if (further.Failed())
            result = AVERROR(further.error);
    }
    return result;
}

std::string LayerAvio::Failure() const
{
    return mFile.Failure();
}

int OpenInput(AVFormatContext** format, const char* path, const AVInputFormat* inputFormat, AVDictionary** options,
              LayerAvio& io)
{
    const int opened = path ? io.Open(path, false) : AVERROR(EINVAL);
    if (opened < 0) {
        avformat_free_context(*format);
        *format = nullptr;
        return opened;
    }
    if (!*format)
        *format = avformat_alloc_context();
    if (!*format)
        return AVERROR(ENOMEM);
    io.Serve(*format);
    return avformat_open_input(format, path, inputFormat, options);
}

}  // namespace qemffio
