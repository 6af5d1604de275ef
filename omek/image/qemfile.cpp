// The store library's entry points and the store files: a header block of
// 4096 bytes, then the frames at the store offset, each frame the same size,
// its components at the offsets the header gives.

#include "omek/image/QemFileLayout.h"
#include "omek/image/QemFileStore.h"
#include "platform/os/FileHandle.h"
#include "platform/os/UnbufferedFile.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace qemfile;

// Frees a disk's tail sector. The memory must come from an allocator whose blocks std::free
// accepts; OpenDisk supplies it.
void QemFileStore::FreeDeleter::operator()(void* p) const
{
    std::free(p);
}

namespace {

// A read through the I/O layer (the transfer fault hook reaches it); it
// stops early only at the end of the file. False with errno set when the
// system refused it.
bool ReadFully(int fd, void* buffer, std::size_t count, std::int64_t position, std::size_t& done)
{
    int error = 0;
    done = static_cast<std::size_t>(qemos::TransferNow(fd, buffer, count, position, false, &error));
    // Written on success too, as 0, so a caller that wants errno must look at it straight after
    // this call.
    errno = error;
    return error == 0;
}

// The position of a component of frame in a store file; false when it does
// not fit in 63 bits.
bool FilePosition(const unsigned char* h, int frame, int component, std::int64_t& position)
{
    // The component is ignored for frame -1, and no header field is used.
    if (frame == -1) {
        position = 0;
        return true;
    }
    std::int64_t componentOffset = 0;
    switch (component) {
    case QEMFILE_FRAME: componentOffset = 0; break;
    case QEMFILE_FRAME_HEADER: componentOffset = Get32(h, header::FrameHeaderOffset); break;
    case QEMFILE_VIDEO: componentOffset = Get32(h, header::VideoOffset); break;
    case QEMFILE_KEY: componentOffset = Get32(h, header::KeyOffset); break;
    // Audio offsets lie four bytes apart: component 6 is channel 2, read at AudioOffset0 + 8. The
    // caller has already limited component to the eight channels.
    default: componentOffset = Get32(h, header::AudioOffset0 + 4 * (component - QEMFILE_AUDIO)); break;
    }
    const std::int64_t storeOffset = static_cast<std::int64_t>(Get32(h, header::OffsetHigh)) << 32 |
                                     Get32(h, header::OffsetLow);
    std::int64_t frames = 0;
    // The factors come from the file, so each step is checked for overflow. Frame 10 of 2097152
    // bytes, store offset 4096 and component offset 1024 give 20976640.
    return !__builtin_mul_overflow(static_cast<std::int64_t>(frame), static_cast<std::int64_t>(Get32(h, header::FrameSize)),
                                   &frames) &&
           !__builtin_add_overflow(frames, storeOffset, &position) &&
           !__builtin_add_overflow(position, componentOffset, &position);
}

QemFileStore* OpenFileStore(const char* name, int write, int create)
{
    std::unique_ptr<QemFileStore> store(new (std::nothrow) QemFileStore);
    if (!store)
        return nullptr;
    store->path = name;
    store->create = create != 0;
    store->writable = write != 0;
    qemos::FileOpenRequest request;
    request.read = true;
    request.write = write != 0;
    request.creation = create ? qemos::FileOpenRequest::CreateAlways : qemos::FileOpenRequest::OpenExisting;
    request.direct = true;
    bool direct = false;
    if (qemos::OpenFile(name, request, store->fdDirect, direct) != 0)
        return nullptr;
    // The second open must find the file the first one made; creating again would replace it.
    request.direct = false;
    request.creation = qemos::FileOpenRequest::OpenExisting;
    if (qemos::OpenFile(name, request, store->fdBuffered, direct) != 0) {
        // The record has no destructor that closes descriptors, so this path must close the first
        // one itself.
        qemos::CloseFile(store->fdDirect);
        return nullptr;
    }
    return store.release();
}

int ReadFileHeader(QemFileStore& store)
{
    unsigned char block[kHeaderBlock];
    std::size_t done = 0;
    // Read through the cache because the block on the stack has no promised alignment for a direct
    // transfer.
    if (!ReadFully(store.fdBuffered, block, sizeof block, 0, done))
        return errno == EINVAL || errno == ESPIPE ? QEMFILE_SEEK_FAILED : QEMFILE_READ_FAILED;
    if (done < sizeof block)
        return QEMFILE_READ_FAILED;
    std::memcpy(store.header, block, QEMFILE_HEADER_SIZE);
    // Set before the magic is checked, so qemfile_dump can still show a header that fails the
    // check. The functions that get the header or read frames therefore compare the magic again.
    store.headerRead = true;
    if (std::memcmp(block, header::kMagic, 7) != 0)
        return QEMFILE_NOT_A_STORE;
    return QEMFILE_OK;
}

int ReadFileStore(QemFileStore& store, int frame, void* buffer, int size, int component)
{
    const unsigned char* h = store.header;
    // The comparison is unsigned, so a frame count above the int range does not turn negative.
    // Frame -1 passes, as the start of the file.
    if (frame < -1 || (frame >= 0 && static_cast<std::uint32_t>(frame) >= Get32(h, header::FrameCount)))
        return QEMFILE_BAD_FRAME;
    if (component < QEMFILE_FRAME || component >= QEMFILE_AUDIO + 8)
        return QEMFILE_NOT_ALLOWED;
    std::int64_t position = 0;
    if (!FilePosition(h, frame, component, position))
        return QEMFILE_SEEK_FAILED;
    // Direct transfers need aligned addresses, positions and sizes; a read
    // that is not aligned goes through the system's cache instead.
    const bool aligned = reinterpret_cast<std::uintptr_t>(buffer) % qemos::kTransferUnit == 0 && position % qemos::kTransferUnit == 0;
    // An aligned request is split: the whole units go through fdDirect and what is left follows
    // through fdBuffered. An unaligned one has a direct part of 0 and goes through the cache
    // entirely.
    const std::size_t direct = aligned ? static_cast<std::size_t>(qemos::UnitsDown(size)) : 0;
    std::size_t done = 0;
    if (direct > 0 && !ReadFully(store.fdDirect, buffer, direct, position, done))
        return QEMFILE_READ_FAILED;
    // Reaching the end of the file early is a failure; bytes already read stay in the buffer.
    if (done < direct)
        return QEMFILE_READ_FAILED;
    std::size_t rest = 0;
    // The length is size alone: the component chooses just the start, so a caller that wants one
    // component must pass no more than its size.
    const std::size_t remaining = static_cast<std::size_t>(size) - direct;
    if (remaining > 0 &&
        !ReadFully(store.fdBuffered, static_cast<char*>(buffer) + direct, remaining,
                   position + static_cast<std::int64_t>(direct), rest))
        return QEMFILE_READ_FAILED;
    return rest < remaining ? QEMFILE_READ_FAILED : QEMFILE_OK;
}

void Line(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string& text, const char* format, ...)
{
    // vsnprintf cuts an entry to 255 characters and its terminator.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
}

std::string Text(const unsigned char* h, int offset, int capacity)
{
    const char* start = reinterpret_cast<const char*>(h + offset);
    // A field filled to its capacity may lack a terminator; strnlen keeps the copy inside it.
    return std::string(start, strnlen(start, static_cast<std::size_t>(capacity)));
}

}  // namespace

QemFileStore* qemfile_open(const char* name, int write, int create, int, int)
{
    if (!name || !*name)
        return nullptr;
    // The prefix decides the kind of store: ":RAW:3" hands "3" to the raw set parser. Other names
    // are taken as file paths.
    if (std::strncmp(name, ":RAW:", 5) == 0)
        return OpenRawSet(name + 5);  // read-only, whatever is asked
    return OpenFileStore(name, write, create);
}

// Must succeed before qemfile_header_get or qemfile_read, which otherwise answer
// QEMFILE_NO_HEADER. A raw set has no stored header in this form, so one is built from its
// partition record.
int qemfile_header_read(QemFileStore* store)
{
    if (!store)
        return QEMFILE_NO_STORE;
    return store->raw ? ReadRawHeader(*store) : ReadFileHeader(*store);
}

int qemfile_header_get(QemFileStore* store, void* out)
{
    if (!store)
        return QEMFILE_NO_STORE;
    if (!store->headerRead || std::memcmp(store->header, header::kMagic, 7) != 0)
        return QEMFILE_NO_HEADER;
    // With a null out the call just tells whether a valid header is held.
    if (out)
        std::memcpy(out, store->header, QEMFILE_HEADER_SIZE);
    return QEMFILE_OK;
}

int qemfile_read(QemFileStore* store, int frame, void* buffer, int size, int component, void*)
{
    if (!store)
        return QEMFILE_NO_STORE;
    if (!store->headerRead || std::memcmp(store->header, header::kMagic, 7) != 0)
        return QEMFILE_NO_HEADER;
    if (!buffer || size < 0)
        return QEMFILE_READ_FAILED;
    // An empty read succeeds before frame and component are looked at, so it does not validate
    // them.
    if (size == 0)
        return QEMFILE_OK;
    return store->raw ? ReadRaw(*store, frame, buffer, size, component)
                      : ReadFileStore(*store, frame, buffer, size, component);
}

int qemfile_close(QemFileStore* store)
{
    if (!store)
        return QEMFILE_NO_STORE;
    bool closed = true;
    if (store->raw) {
        closed = CloseRaw(*store);
    } else {
        // A failed close does not keep the other descriptor from being closed.
        for (int fd : { store->fdDirect, store->fdBuffered })
            if (fd >= 0 && qemos::CloseFile(fd) != 0)
                closed = false;
    }
    // The record is deleted even when closing failed, so the pointer must not be used again
    // whatever the result. No read may still be running on the store.
    delete store;
    return closed ? QEMFILE_OK : QEMFILE_CLOSE_FAILED;
}

// Formats the held header without touching the disk. The text is emptied first, so it stays empty
// when an error is returned.
int qemfile_dump(QemFileStore* store, std::string& text)
{
    text.clear();
    if (!store)
        return QEMFILE_NO_STORE;
    if (!store->headerRead)
        return QEMFILE_NO_HEADER;
    const unsigned char* h = store->header;
    auto w = [h](int offset) { return Get32(h, offset); };
    // The signed view of the same field: 0xFFFFFFFF prints as -1 here and as ffffffff through w.
    auto s = [h](int offset) { return static_cast<int>(Get32(h, offset)); };
    Line(text, "Created at:     %s\n", Text(h, header::Created, 32).c_str());
    Line(text, "With program:   %s\n", Text(h, header::Program, QEMFILE_HEADER_SIZE - header::Program).c_str());
    Line(text, "Header\n");
    Line(text, "\tVersion  :  %d.%d\n", s(header::VersionMajor), s(header::VersionMinor));
    Line(text, "\tFrames:     %d\n", s(header::FrameCount));
    Line(text, "\tFramesize:  %08x(%6d)\n", w(header::FrameSize), s(header::FrameSize));
    Line(text, "\tOffset:     %08x%08x\n", w(header::OffsetHigh), w(header::OffsetLow));
    Line(text, "\tHeader:     %08x(%6d) %08x(%6d)\n", w(header::FrameHeaderOffset), s(header::FrameHeaderOffset),
         w(header::FrameHeaderSize), s(header::FrameHeaderSize));
    // A zero offset stands for an absent component. Raw sets show no key line for this reason:
    // their header is zeroed and no key offset is filled in.
    if (w(header::VideoOffset))
        Line(text, "\tVideo:      %08x(%6d) %08x(%6d)\n", w(header::VideoOffset), s(header::VideoOffset),
             w(header::VideoSize), s(header::VideoSize));
    if (w(header::KeyOffset))
        Line(text, "\tKey:        %08x(%6d) %08x(%6d)\n", w(header::KeyOffset), s(header::KeyOffset),
             w(header::KeySize), s(header::KeySize));
    const int channels = s(header::AudioChannels);
    // The header has eight channel offsets, so the loop stops there whatever count is stored; the
    // Channels entry below still prints the stored count.
    for (int c = 0; c < channels && c < 8; ++c)
        Line(text, "\tAudio%d:     %08x(%6d) %08x(%6d)\n", c, w(header::AudioOffset0 + 4 * c),
             s(header::AudioOffset0 + 4 * c), w(header::AudioChannelSize), s(header::AudioChannelSize));
    Line(text, "Video\n");
    Line(text, "\tXsize:        %d\n", s(header::Width));
    Line(text, "\tYsize:        %d\n", s(header::Height));
    Line(text, "\tBits:         %d\n", s(header::Bits));
    Line(text, "\tFPS:          %d\n", s(header::Fps));
    // The name is null for a mode the table lacks, and null must not reach %s.
    const char* mode = ColourModeName(w(header::ColourMode));
    Line(text, "\tColor mode:   %s\n", mode ? mode : "Unknown");
    Line(text, "\tFieldcount:   %d\n", s(header::FieldCount));
    Line(text, "\tBottom2Top:   %d\n", s(header::BottomToTop));
    Line(text, "\tVideosize:    %d\n", s(header::VideoDataSize));
    Line(text, "\tKeysize:      %d\n", s(header::KeyDataSize));
    Line(text, "\tFieldoffset0: %d\n", s(header::FieldOffset0));
    Line(text, "\tFieldoffset1: %d\n", s(header::FieldOffset1));
    Line(text, "\tDiskcount:    %d\n", s(header::DiskCount));
    Line(text, "\tDisksplit:    %d\n", s(header::DiskSplit));
    Line(text, "Audio\n");
    Line(text, "\tChannels:     %d\n", channels);
    Line(text, "\tChannelsize:  %d\n", s(header::AudioSize));
    Line(text, "\tFrequency:    %d\n", s(header::AudioFrequency));
    Line(text, "\tBits:         %d\n", s(header::AudioBits));
    return QEMFILE_OK;
}
