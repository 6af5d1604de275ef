/*
 * Implements the file handles behind OmekFileIf in three forms: a system-buffered file, a file
 * written behind through qemos::BlockWriter, and a block of memory. CreateOmekFile hands the
 * request to the installed factory, or builds the plain handle when there is none; the other two
 * makers build their own form directly. Callers work through the virtual interface, where a handle
 * that is not open answers -1 rather than throwing. The two disk forms note refused transfers in
 * mFailures and keep a sticky failed state that can still be asked for after Close. The
 * written-behind form settles its final length only in Close, so its file is finished once Close
 * has run.
 */
#include "platform/mxflib/OmekFileIf.h"

#include "platform/mxflib/DataChunk.h"
#include "platform/mxflib/MxflibLog.h"
#include "platform/os/AlignedMemory.h"
#include "platform/os/BlockWriter.h"
#include "platform/os/FileHandle.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mxflib {

OmekFileIf::~OmekFileIf() = default;

namespace {

// The file through the buffered form of the media I/O layer (FileHandle.h,
// whose transfers the transfer fault hook reaches), buffered by the system.
// A write, truncate, flush or close the system refused is logged and makes
// the handle's file incomplete (Failed).
class OmekFilePlain : public OmekFileIf {
public:
    OmekFilePlain(const std::string& fileName, int openFlags, int permissionMode)
        : OmekFileIf(fileName, openFlags, permissionMode)
    {
        qemos::FileOpenRequest request;
        // The low two bits hold one access value, not independent flags: read-only is 0 and can't
        // be tested with a bit mask. For example 0x0302 gives access 2, so read and write, and
        // with the create and truncate bits it selects CreateAlways.
        const int access = openFlags & 0x0003;
        request.read = access == OmekOpenReadOnly || access == OmekOpenReadWrite;
        request.write = access == OmekOpenWriteOnly || access == OmekOpenReadWrite;
        // Exclusive is tested before truncate, so a request carrying both must create a new file
        // and does not replace an existing one.
        if (openFlags & OmekOpenCreate) {
            if (openFlags & OmekOpenExclusive)
                request.creation = qemos::FileOpenRequest::CreateNew;
            else if (openFlags & OmekOpenTruncate)
                request.creation = qemos::FileOpenRequest::CreateAlways;
            else
                request.creation = qemos::FileOpenRequest::OpenAlways;
        }
        bool direct = false;
        const int error = qemos::OpenFile(fileName, request, mFd, direct);
        if (error) {
            // The other methods take a negative descriptor as "not open", so it is set here
            // whatever OpenFile left in it.
            mFd = -1;
            MxflibError("OmekFilePlain", "cannot open " + fileName + ": " + std::strerror(error));
        }
    }
    ~OmekFilePlain() override { Close(); }

    int Seek(Int64 offset, int origin) override
    {
        if (mFd < 0 || (origin != 0 && origin != 2))
            return -1;
        return qemos::SeekFile(mFd, offset, origin) == 0 ? 0 : -1;
    }
    Int64 Tell() override
    {
        Int64 at = -1;
        return mFd >= 0 && qemos::TellFile(mFd, at) == 0 ? at : -1;
    }
    Int64 Size() override
    {
        Int64 length = -1;
        return mFd >= 0 && qemos::FileLength(mFd, length) == 0 ? length : -1;
    }
    bool IsEof() override
    {
        // A position or length that can't be had counts as the end, so a loop that reads until
        // IsEof stops on a closed handle.
        const Int64 at = Tell();
        const Int64 size = Size();
        return at < 0 || size < 0 || at >= size;
    }
    bool IsOpen() override { return mFd >= 0; }
    int Read(void* destination, unsigned count) override
    {
        std::uint32_t done = 0;
        if (mFd < 0)
            return -1;
        if (const int error = qemos::ReadFile(mFd, destination, count, done)) {
            // The last argument marks the write side; a refused read passes false and leaves
            // mFailed alone, since the file's content is not affected.
            mFailures.Note(qemos::MakeFailure(mFileName, "read()", error, false));
            return -1;
        }
        // No bytes for a non-empty request means the end of the file and gives -1; a request for 0
        // bytes gives 0.
        return done == 0 && count != 0 ? -1 : static_cast<int>(done);
    }
    int Write(const void* source, unsigned count) override
    {
        std::uint32_t done = 0;
        if (mFd < 0)
            return -1;
        if (const int error = qemos::WriteFile(mFd, source, count, done))
            return Fail("write()", error), -1;
        return static_cast<int>(done);
    }
    void Truncate(Int64 length) override
    {
        if (mFd >= 0)
            if (const int error = qemos::TruncateFile(mFd, length))
                Fail("ftruncate()", error);
    }
    void Flush() override
    {
        if (mFd >= 0)
            if (const int error = qemos::FlushFile(mFd))
                Fail("fsync()", error);
    }
    void Close() override
    {
        if (mFd >= 0)
            if (const int error = qemos::CloseFile(mFd))
                Fail("close()", error);
        // The descriptor is given up even when the close was refused, so the destructor's call
        // after an explicit Close does nothing.
        mFd = -1;
    }
    bool Failed() override { return mFailed; }

private:
    void Fail(const char* call, int error)
    {
        // Never reset: one refused write, truncate, flush or close leaves the handle failed for
        // the rest of its life, later successes included.
        mFailed = true;
        mFailures.Note(qemos::MakeFailure(mFileName, call, error, true));
        MxflibError("OmekFilePlain", std::string(call) + " failed on " + mFileName + ": " + std::strerror(error));
    }

    int mFd = -1;
    bool mFailed = false;
};

// Keeps its own position and passes it with each transfer, so seeking touches neither the writer
// nor the disk. BlockWriter owns the descriptor and knows the written end, which serves as the
// file's size while blocks are still on their way.
class OmekFileWriteBehind : public OmekFileIf {
public:
    explicit OmekFileWriteBehind(const std::string& fileName)
        : OmekFileIf(fileName, OmekOpenReadWrite | OmekOpenCreate | OmekOpenTruncate,
                     OmekPermissionRead | OmekPermissionWrite),
          mWriter(fileName, true)
    {
        // Logs at once a failure the writer already holds after its construction.
        Report();
    }
    ~OmekFileWriteBehind() override { Close(); }

    int Seek(Int64 offset, int origin) override
    {
        if (!IsOpen() || (origin != 0 && origin != 2))
            return -1;
        // The end is the highest written byte, not the length on disk: with 1000 bytes written,
        // offset -10 from origin 2 gives 990. A target past the end is accepted.
        const Int64 at = origin == 0 ? offset : mWriter.End() + offset;
        if (at < 0)
            return -1;
        mPosition = at;
        return 0;
    }
    Int64 Tell() override { return IsOpen() ? mPosition : -1; }
    Int64 Size() override { return IsOpen() ? mWriter.End() : -1; }
    bool IsEof() override { return !IsOpen() || mPosition >= mWriter.End(); }
    bool IsOpen() override { return !mClosed && mWriter.IsReady(); }
    int Read(void* destination, unsigned count) override
    {
        // What was written goes to the disk first; the bytes are read from
        // there in whole units.
        if (!IsOpen() || !destination || !Report(mWriter.Flush()))
            return -1;
        const Int64 end = std::min<Int64>(mWriter.End(), mPosition + count);
        // Nothing to deliver, either at or past the written end or for a count of 0.
        if (end <= mPosition)
            return -1;
        // The range is widened to whole units and the wanted part copied out. If the unit were
        // 4096 bytes, reading 100 bytes at 5000 would fetch 4096 to 8192 and copy from offset 904
        // of the bounce buffer.
        const Int64 from = qemos::UnitsDown(mPosition);
        const std::size_t span = static_cast<std::size_t>(qemos::UnitsUp(end) - from);
        void* bounce = qemos::AllocateAligned(span, static_cast<std::size_t>(qemos::kTransferUnit), nullptr);
        if (!bounce)
            return -1;
        int error = 0;
        const Int64 got = qemos::TransferNow(mWriter.Descriptor(), bounce, span, from, false, &error);
        int delivered = -1;
        // The transfer may come back short, so it must reach beyond the bytes in front of
        // mPosition, and the copy stops at whichever comes first, the requested end or the last
        // byte received.
        if (error == 0 && got > mPosition - from) {
            const Int64 n = std::min(end, from + got) - mPosition;
            std::memcpy(destination, static_cast<char*>(bounce) + (mPosition - from), static_cast<std::size_t>(n));
            mPosition += n;
            delivered = static_cast<int>(n);
        } else if (error != 0) {
            // The writer reads back what it wrote: the refusal fails the file.
            mReadBackFailed = true;
            mFailures.Note(qemos::MakeFailure(mFileName, "pread()", error, true, from + got, Int64(span) - got));
            MxflibError("OmekFileWriteBehind", "cannot read " + mFileName + ": " + std::strerror(error));
        }
        std::free(bounce);
        return delivered;
    }
    int Write(const void* source, unsigned count) override
    {
        // A null source is accepted only with a count of 0. The position moves on only after the
        // writer took the bytes.
        if (!IsOpen() || (!source && count) ||
            !Report(mWriter.Write(static_cast<const std::uint8_t*>(source), count, mPosition)))
            return -1;
        mPosition += count;
        return static_cast<int>(count);
    }
    // Only remembers the length; Close applies it, and Size goes on reporting the written end
    // until then.
    void Truncate(Int64 length) override { mCut = length; }
    bool Failed() override { return mWriter.Failed() || mCutFailed || mReadBackFailed; }
    void Flush() override
    {
        if (IsOpen())
            Report(mWriter.Flush());
    }
    void Close() override
    {
        if (mClosed || !mWriter.IsReady()) {
            mClosed = true;
            return;
        }
        // Set before the last steps so that a second Close, the destructor's included, returns
        // early. The steps below therefore ask mWriter directly, as IsOpen is already false.
        mClosed = true;
        // The file ends at the highest byte written (or where Truncate
        // asked).
        if (Report(mWriter.Flush())) {
            // The file is cut only after a successful flush, when all blocks are on disk. The
            // smaller length wins: with 1000 bytes written, a remembered cut of 600 gives 600 and
            // one of 5000 gives 1000.
            const int error = qemos::TruncateFile(mWriter.Descriptor(),
                                                  mCut >= 0 ? std::min(mCut, mWriter.End()) : mWriter.End());
            if (error != 0) {
                mCutFailed = true;
                mFailures.Note(qemos::MakeFailure(mFileName, "ftruncate()", error, true));
                MxflibError("OmekFileWriteBehind", "cannot cut " + mFileName + " to its length: " + std::strerror(error));
            }
        }
        // The close may still report a write the system took but could not
        // finish.
        Report(mWriter.Close());
    }

private:
    // Logs the writer's first failure once; returns ok.
    bool Report(bool ok = true)
    {
        // The argument, often a writer call, has run before this test, so a failure it caused is
        // seen here. Once the writer has failed the result is false even for a call that returned
        // true.
        if (mWriter.Failed() && !mLogged) {
            mLogged = true;
            mFailures.Note(mWriter.WriteFailure());
            MxflibError("OmekFileWriteBehind", std::string(mWriter.FailedCall()) + " failed on " + mFileName + ": " +
                                                   std::strerror(mWriter.Error()));
        }
        return ok && !mWriter.Failed();
    }

    qemos::BlockWriter mWriter;
    Int64 mPosition = 0;
    // Negative means that no Truncate was asked for.
    Int64 mCut = -1;
    bool mCutFailed = false;
    bool mReadBackFailed = false;
    bool mClosed = false;
    bool mLogged = false;
};

// Works directly on the caller's DataChunk, so writes show up there at once and the chunk's Size
// is the file length. An empty pointer makes a handle that is not open.
class OmekFileMemory : public OmekFileIf {
public:
    explicit OmekFileMemory(const DataChunkPtr& buffer) : OmekFileIf("", OmekOpenReadWrite, 0), mBuffer(buffer) {}

    int Seek(Int64 offset, int origin) override
    {
        if (!mBuffer)
            return -1;
        Int64 target = origin == 0 ? offset : origin == 2 ? static_cast<Int64>(mBuffer->Size) + offset : -1;
        if (origin != 0 && origin != 2)
            return -1;
        if (target < 0)
            return -1;
        mPosition = target;
        return 0;
    }
    Int64 Tell() override { return mBuffer ? mPosition : -1; }
    Int64 Size() override { return mBuffer ? static_cast<Int64>(mBuffer->Size) : -1; }
    bool IsEof() override { return !mBuffer || mPosition >= static_cast<Int64>(mBuffer->Size); }
    bool IsOpen() override { return static_cast<bool>(mBuffer); }
    int Read(void* destination, unsigned count) override
    {
        if (!mBuffer || mPosition >= static_cast<Int64>(mBuffer->Size))
            return -1;
        // Delivers what is left when less than count remains: at position 90 of 100 bytes, a
        // request for 20 returns 10.
        const std::size_t n = std::min<std::size_t>(count, mBuffer->Size - static_cast<std::size_t>(mPosition));
        std::memcpy(destination, mBuffer->Data + mPosition, n);
        mPosition += static_cast<Int64>(n);
        return static_cast<int>(n);
    }
    int Write(const void* source, unsigned count) override
    {
        // Writing at the very end appends. A position beyond it, which Seek allows, is refused
        // because the bytes between would have no defined content.
        if (!mBuffer || mPosition > static_cast<Int64>(mBuffer->Size))
            return -1;
        if (!mBuffer->Set(count, static_cast<const UInt8*>(source), static_cast<std::size_t>(mPosition)))
            return -1;
        mPosition += count;
        return static_cast<int>(count);
    }
    void Truncate(Int64 length) override
    {
        // The position stays where it was; if the block now ends before it, Read and Write return
        // -1 until a Seek brings it back. A negative length is ignored.
        if (mBuffer && length >= 0)
            mBuffer->Resize(static_cast<std::size_t>(length));
    }
    void Flush() override {}
    // Lets go of this handle's pointer only; from then on IsOpen is false.
    void Close() override { mBuffer.reset(); }

private:
    DataChunkPtr mBuffer;
    Int64 mPosition = 0;
};

} // namespace

namespace {
std::atomic<OmekFileFactory> gFactory{nullptr};
}  // namespace

void SetOmekFileFactory(OmekFileFactory factory) { gFactory = factory; }

std::unique_ptr<OmekFileIf> CreateOmekFile(const std::string& fileName, const std::string& options, int openFlags,
                                           int permissionMode)
{
    // Loaded once, so the pointer that is tested is also the one called, even if
    // SetOmekFileFactory runs in between.
    if (const OmekFileFactory factory = gFactory.load())
        return factory(fileName, options, openFlags, permissionMode);
    // The option text selects the buffering of the media library's handles;
    // the plain handle has none to select.
    return std::unique_ptr<OmekFileIf>(new (std::nothrow) OmekFilePlain(fileName, openFlags, permissionMode));
}

std::unique_ptr<OmekFileIf> CreateOmekWriteBehindFile(const std::string& fileName)
{
    // The installed factory is not consulted here, nor for memory files.
    return std::unique_ptr<OmekFileIf>(new (std::nothrow) OmekFileWriteBehind(fileName));
}

std::unique_ptr<OmekFileIf> CreateOmekMemoryFile(const DataChunkPtr& buffer)
{
    return std::unique_ptr<OmekFileIf>(new (std::nothrow) OmekFileMemory(buffer));
}

} // namespace mxflib
