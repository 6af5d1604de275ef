// A test avatar process: the program that the clip proxy starts or reaches.
// It owns real clips of the media library's format modules and serves the
// proxy's text commands on loopback TCP ("-i 127.0.0.1 -p PORT", the way a
// dedicated proxy starts it) or on a private local pipe ("--pipe NAME").
// Data moves through the proxy's named shared block when the command names
// one, else on the connection ("suck" for reads, data messages for writes).
// On the connection, frames asked for in order are read ahead: once a frame
// after its predecessor has been loaded, a second clip of the same file
// reads the next frame on a thread of its own while the proxy sucks this
// one, so that each frame's read overlaps the sending of the one before.
//
// Test controls (environment, inherited from the test):
//   QEM_TEST_AVATAR_MODE     "silent": never listens; "sparse": props
//                            without the optional keys; "bad-offset": reports
//                            data beyond the shared block
//   QEM_TEST_AVATAR_JOURNAL  a file that receives one line per command and
//                            "data <bytes>" per data message
#include "omek/client/OmekIpcShm.h"
#include "omek/formats/OmekFormats.h"
#include "omek/image/OmekR3D.h"
#include "omek/io/OmekSound.h"
#include "omek/io/omek_io.h"
#include "platform/os/LocalPipe.h"
#include "qemcore/AlignedMemory.h"
#include "qemcore/Blob.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set in main before the first connection thread starts and not written again, so the connection
// threads read it and gJournal without a lock.
std::string gMode;
std::string gJournal;
// Connections run on threads of their own and share one journal file; the lock covers open, write
// and close, so that lines of two connections do not mix.
std::mutex gJournalLock;

void Journal(const std::string& line)
{
    if (gJournal.empty())
        return;
    std::lock_guard<std::mutex> hold(gJournalLock);
    // Appending and closing for each line puts it in the file before the command is handled, so
    // another process can read the journal while this one still runs. A file that cannot be opened
    // loses the line silently and the command goes on.
    if (std::FILE* f = std::fopen(gJournal.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// One client's session: it owns the socket, the open clip, the mapped shared block and the data
// waiting to be sucked. Commands run one after another on the connection's thread; the one other
// thread is the read-ahead worker.
class Connection {
public:
    Connection(int fd, bool pipe) : mFd(fd), mPipe(pipe) {}
    ~Connection()
    {
        // This has to come before the members are destroyed: the worker uses mAhead through this
        // object, and destroying a std::thread that is still joinable terminates the process.
        StopReadAhead();
        ::close(mFd);
    }

    void Serve()
    {
        std::string request;
        // The session ends when the peer closes, when a message cannot be read or when Handle
        // returns false. A command that merely fails answers through Fail, which returns true once
        // its reply is sent, so the next request is still served.
        while (Receive(request)) {
            Journal(request);
            if (!Handle(request))
                return;
        }
    }

private:
    // --- transport -------------------------------------------------------
    bool ReadAll(char* p, std::size_t n)
    {
        // TCP may deliver fewer bytes than asked for, so this loops until n bytes are in. A close
        // in the middle of a message counts as failure, the same as an error.
        while (n > 0) {
            const ssize_t got = ::recv(mFd, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    bool WriteAll(const char* p, std::size_t n)
    {
        while (n > 0) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return. Without it SIGPIPE
            // would by default end the whole process, and the other connections with it.
            const ssize_t sent = ::send(mFd, p, n, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            p += sent;
            n -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    bool Receive(std::string& message)
    {
        // On the pipe one recv is taken as one whole message, so this relies on the pipe keeping
        // message boundaries; the buffer offers 1 MiB for it. A result of 0 is read as the end of
        // the connection.
        if (mPipe) {
            message.resize(1 << 20);
            const ssize_t got = ::recv(mFd, &message[0], message.size(), 0);
            if (got <= 0)
                return false;
            message.resize(static_cast<std::size_t>(got));
            return true;
        }
        unsigned char head[4];
        if (!ReadAll(reinterpret_cast<char*>(head), 4))
            return false;
        // On TCP a 4-byte big-endian length precedes each message: 00 00 01 2C announces 300
        // bytes. The first byte is widened to unsigned before its shift by 24, since a value of
        // 128 or more would not fit a signed int there.
        const std::uint32_t length = static_cast<std::uint32_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
        // The length comes from the peer and sizes the allocation below, so anything above 64 MiB
        // (67108864 bytes) ends the session. A length of 0 is valid here and gives an empty
        // message.
        if (length > (64u << 20))
            return false;
        message.resize(length);
        return ReadAll(&message[0], length);
    }
    bool Send(const std::string& message)
    {
        // A message goes out on the pipe in a single send; a partial send would break the
        // one-message-per-recv rule, so it counts as failure.
        if (mPipe)
            return ::send(mFd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
        const std::uint32_t length = htonl(static_cast<std::uint32_t>(message.size()));
        return WriteAll(reinterpret_cast<const char*>(&length), 4) && WriteAll(message.data(), message.size());
    }
    // Closes the answer to a command, after success and after failure alike. A handler that
    // returns without it must return false, which ends the connection.
    bool Ready() { return Send("@READY@"); }
    bool Fail(const std::string& why)
    {
        // The reason goes to the journal as well as to the client, so a failed command leaves two
        // lines there: the request and "failed: ...".
        Journal("failed: " + why);
        return Send("@ERROR@ " + why) && Ready();
    }

    // --- shared block ----------------------------------------------------
    char* Block(const std::string& args)
    {
        // Returns the start of the shared block the command names, or null when it names none,
        // gives no positive size or the block cannot be opened. The handlers take null as "use the
        // connection".
        std::string name;
        int size = 0;
        OmekOption("shm", name, args.c_str());
        OmekOption("shmsize", size, args.c_str());
        if (name.empty() || size <= 0)
            return nullptr;
        // The mapping is kept from command to command while name and size stay the same. The
        // pointers handed out belong to mShm and end with its Close, so they must not be kept
        // beyond the command.
        if (mShmName != name || mShmSize != size) {
            mShm.Close();
            if (!mShm.Open(name.c_str(), size))
                return nullptr;
            mShmName = name;
            mShmSize = size;
        }
        return mShm.GetBuffer<char>();
    }

    // --- replies ---------------------------------------------------------
    std::string ClipProps()
    {
        OmekIo& c = *mClip;
        char line[4096];
        // The stored size repeats the picture size, and the reel name and pass counts are fixed.
        // Time code and user bits are printed as unsigned hex, so a value of -1 appears as
        // FFFFFFFF.
        std::snprintf(line, sizeof line,
                      "props x=%d,y=%d,storedx=%d,storedy=%d,pixel=%d,reelname=%s,timecode=%X,userbits=%X,"
                      "channels=%d,bits=%d,frequency=%g,timereference=%lld,maxpasses=1,audiomaxpasses=1,"
                      "videototalframes=%lld,audiototalframes=%lld,videotrackcount=1,audiotrackcount=%d,property=",
                      c.mX, c.mY, c.mX, c.mY, c.mPixel, "reel", static_cast<unsigned>(c.mTimeCode),
                      static_cast<unsigned>(c.mUserBits), c.mAudio.mChannels, c.mAudio.mBits, c.mAudio.mFrequency,
                      static_cast<long long>(c.mTimeReference), static_cast<long long>(c.mVideo.mTotalFrames),
                      static_cast<long long>(c.mAudio.mTotalFrames), c.mAudioTrackCount);
        std::string props = line;
        // The sparse reply ends at the empty "property=" above; in the other modes the optional
        // keys follow it after a comma. The text so far is already copied to props, so line can be
        // reused.
        if (gMode != "sparse") {
            std::string type;
            QemCore::ToTrigraph(type, c.GetTypeKey());
            std::snprintf(line, sizeof line,
                          ",aspectx=%d,aspecty=%d,framerate=%g,encoded=0,datasize=%u,timeofdayreference=0,"
                          "edgecodereference=0,framedisksize=%d,matrix=%d,range=%d,fields=%d,top=%d,type=%s,essence=%d",
                          c.mAspectX, c.mAspectY, c.mFrameRate, static_cast<unsigned>(c.mDataSize), c.mDataSize,
                          c.mMatrix, c.mRange, c.mFields, c.mFieldDominance, type.c_str(),
                          static_cast<int>(c.GetEssenceType()));
            props += line;
        }
        return props;
    }
    bool BufferReply(int offset, int filled)
    {
        // Describes the data just placed in the block or made ready for suck. Time code and user
        // bits are read from the clip, so they must be those of the loaded frame before this is
        // called; TakeReadAhead sets them for that reason.
        OmekIo& c = *mClip;
        if (gMode == "bad-offset")
            offset = mShmSize;  // beyond the block
        char line[1024];
        std::snprintf(line, sizeof line,
                      "props x=%d,y=%d,pixel=%d,datasize=%d,timecode=%X,userbits=%X,offset=%d,filled=%d,pitch=%d,"
                      "bottomup=%d,plaintextoffset=0,sourcelength=%d,lasterror=0,accurate=1,anc_filled=0",
                      c.mX, c.mY, c.mPixel, c.mDataSize, static_cast<unsigned>(c.mTimeCode),
                      static_cast<unsigned>(c.mUserBits), offset, filled, OmekIo::GetLinePitch(c.mPixel, c.mX),
                      c.IsBottomUp() ? 1 : 0, filled);
        return Send(line) && Ready();
    }

    // --- read-ahead of the next frame on the connection -----------------
    // A second clip of the connection's clip (opened as it was) reads one
    // frame into its own buffer on the worker thread. The connection's clip
    // is never touched by the worker; the second clip and the buffer only
    // while a read is in flight.
    struct Ahead {
        std::unique_ptr<OmekIo> clip;
        // Freed with std::free, so it may hold only memory that std::free accepts. mFrameBuffer
        // has the same pointer type, which lets TakeReadAhead swap the two.
        std::unique_ptr<char, decltype(&std::free)> buffer{nullptr, &std::free};
        int size = 0;
        int frame = -1;  // the frame read or being read; -1 none
        // busy hands the clip and the buffer to the worker: the command thread sets it in
        // StartReadAhead, the worker clears it when the results are stored. ok is meaningful only
        // while busy is false.
        bool busy = false, ok = false, stop = false;
        int offset = 0, filled = 0;
        int timeCode = -1, userBits = -1;
        std::mutex lock;
        std::condition_variable changed;
        std::thread worker;
    };

    void ReadAheadLoop()
    {
        std::unique_lock<std::mutex> hold(mAhead.lock);
        for (;;) {
            // stop is tested before busy after waking, so a read that was requested but not yet
            // begun is dropped when the connection ends or changes its clip.
            mAhead.changed.wait(hold, [this] { return mAhead.stop || mAhead.busy; });
            if (mAhead.stop)
                return;
            const int frame = mAhead.frame;
            // The read runs without the lock, as it may take long; busy, still true, keeps the
            // command thread away from the clip and the buffer meanwhile. The results stay in
            // locals until the lock is held again.
            hold.unlock();
            OmekIo& c = *mAhead.clip;
            int ho = 0, hs = 0, offset = 0, filled = 0;
            const bool ok = c.OpenFrame(frame) &&
                            c.GetFrame(mAhead.buffer.get(), mAhead.size, &ho, &hs, &offset, &filled);
            hold.lock();
            mAhead.ok = ok;
            mAhead.offset = offset;
            mAhead.filled = filled;
            mAhead.timeCode = c.mTimeCode;
            mAhead.userBits = c.mUserBits;
            mAhead.busy = false;
            // The worker and the command thread wait on the same condition variable with different
            // predicates, hence notify_all and not notify_one.
            mAhead.changed.notify_all();
        }
    }

    // Waits for the read in flight, if any.
    void WaitForReadAhead()
    {
        std::unique_lock<std::mutex> hold(mAhead.lock);
        mAhead.changed.wait(hold, [this] { return !mAhead.busy; });
    }

    // Ends the worker and forgets the second clip (a new clip was opened,
    // or the connection ends).
    void StopReadAhead()
    {
        // A read already under way is not interrupted: the worker finishes the frame, sees stop
        // and returns, so join can take as long as one frame read. With no worker started, only
        // the fields are reset.
        if (mAhead.worker.joinable()) {
            {
                std::lock_guard<std::mutex> hold(mAhead.lock);
                mAhead.stop = true;
            }
            mAhead.changed.notify_all();
            mAhead.worker.join();
        }
        // No lock is needed from here on, because the worker has ended. stop must go back to
        // false, or the next worker would return at once and its frame would never be read.
        mAhead.stop = mAhead.busy = mAhead.ok = false;
        mAhead.frame = -1;
        mAhead.clip.reset();
        mAhead.buffer.reset();
        mAhead.size = 0;
    }

    // Starts reading frame into the second clip's buffer of size bytes;
    // false when the second clip cannot be had (nothing is read ahead then).
    bool StartReadAhead(int frame, int size)
    {
        // To be called only when no read is in flight, since it may replace the clip's buffer. The
        // second clip is opened with the first read and kept for the following frames, with the
        // same name, range and options as the connection's clip, so that frame numbers agree.
        if (!mAhead.clip) {
            mAhead.clip.reset(OmekIo::NewEx(mOpenName.c_str(), mOpenOptions.c_str()));
            if (!mAhead.clip ||
                !mAhead.clip->OpenSequenceEx(mOpenName.c_str(), mOpenStart, mOpenCount, mOpenOptions.c_str(), false)) {
                mAhead.clip.reset();
                mOpenName.clear();  // no second attempt for this clip
                return false;
            }
        }
        // The buffer only grows. Its old content may go, as a frame that was taken has left with
        // the swapped buffer and any other is replaced by the new read. If allocation fails the
        // size becomes 0, which makes TakeReadAhead refuse the buffer.
        if (mAhead.size < size) {
            mAhead.buffer.reset(static_cast<char*>(OmekIo::AlignedMalloc(size)));
            mAhead.size = mAhead.buffer ? size : 0;
            if (!mAhead.buffer)
                return false;
        }
        // One worker serves all read-aheads of a clip; it sleeps between frames and is started by
        // the first of them.
        if (!mAhead.worker.joinable())
            mAhead.worker = std::thread([this] { ReadAheadLoop(); });
        {
            // The frame and busy change together under the lock, so the worker cannot miss the
            // request between testing its predicate and going to sleep.
            std::lock_guard<std::mutex> hold(mAhead.lock);
            mAhead.frame = frame;
            mAhead.ok = false;
            mAhead.busy = true;
        }
        mAhead.changed.notify_all();
        return true;
    }

    // A "load" on the connection of frame: true when the frame read ahead is
    // that frame; its buffer then becomes the connection's frame buffer and
    // its per-frame facts the clip's.
    bool TakeReadAhead(int frame, int size, int* offset, int* filled)
    {
        WaitForReadAhead();
        // The connection's own clip is moved to the frame last, once the rest matches, so that
        // later commands find it where a direct read would have left it. On false the caller reads
        // the frame itself.
        if (mAhead.frame != frame || !mAhead.ok || mAhead.size < size || !mClip->OpenFrame(frame))
            return false;
        // Swapping hands over the picture without a copy and gives the worker the previous frame
        // buffer for its next read. The sizes must be swapped with the buffers. This is allowed
        // only because the data of the previous load is given up once a new load arrives.
        std::swap(mFrameBuffer, mAhead.buffer);
        std::swap(mFrameSize, mAhead.size);
        mAhead.frame = -1;
        mClip->mTimeCode = mAhead.timeCode;
        mClip->mUserBits = mAhead.userBits;
        *offset = mAhead.offset;
        *filled = mAhead.filled;
        return true;
    }

    // --- commands --------------------------------------------------------
    bool Handle(const std::string& request)
    {
        // A request is "#COMMAND=", a verb and, after the first blank, the arguments:
        // "#COMMAND=load frame=5" gives the verb "load" and the arguments "frame=5". Without a
        // blank the arguments are empty.
        if (request.compare(0, 9, "#COMMAND=") != 0)
            return Fail("unknown request");
        const std::string body = request.substr(9);
        const std::size_t blank = body.find(' ');
        const std::string verb = body.substr(0, blank);
        const std::string args = blank == std::string::npos ? std::string() : body.substr(blank + 1);
        const char* a = args.c_str();
        // The clip is the worker's only while a frame is read ahead: every
        // command but the one that sends the frame waits for that read.
        if (verb != "suck")
            WaitForReadAhead();
        // These verbs replace or drop the clip, and the second clip is a copy of its open; kept
        // any longer, it would deliver frames of the old clip.
        if (verb == "open" || verb == "create" || verb == "deleteclip")
            StopReadAhead();
        if (verb == "open" || verb == "create") {
            std::string name;
            if (!OmekOptionTri("name", name, a))
                return Fail("no name");
            // The clip's own options follow the proxy's arguments.
            std::string options;
            // Opening: the clip's options begin after the comma that ends the count, so
            // "...,start=0,count=10,a=1" leaves "a=1", and a count in last place leaves none.
            // Creating: they begin right after the quote and comma that close the name.
            const char* rest = std::strstr(a, verb == "open" ? ",count=" : "\",");
            if (rest) {
                const char* comma = std::strchr(rest + 1, ',');
                if (verb == "create")
                    comma = rest + 1;
                if (comma)
                    options = comma + 1;
            }
            std::string type;
            // A type given by the proxy is lowercased and put in front of the options: type=ABC
            // with "a=1" becomes "type=abc,a=1".
            if (verb == "open" && OmekOption("type", type, a)) {
                std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return std::tolower(ch); });
                options = "type=" + type + (options.empty() ? "" : "," + options);
            }
            mClip.reset(OmekIo::NewEx(name.c_str(), options.c_str()));
            if (!mClip)
                return Fail("no such format");
            bool ok = false;
            if (verb == "open") {
                double start = 0, count = -1;
                OmekOption("start", start, a);
                OmekOption("count", count, a);
                ok = mClip->OpenSequenceEx(name.c_str(), start, count, options.c_str(), false);
                // An empty name switches read-ahead off, so it is kept only for an open that
                // succeeded. Start, count and options are stored as used here, for the second clip
                // to open alike.
                mOpenName = ok ? name : std::string();
                mOpenOptions = options;
                mOpenStart = start;
                mOpenCount = count;
                // With -1 as the last frame, a first load of frame 0 counts as in order and
                // already starts reading frame 1.
                mLastLoad = -1;
            } else {
                ok = mClip->CreateSequence(name.c_str(), options.c_str()) && mClip->CreateFrame(0, -1, -1);
                // A clip being written gets no read-ahead: a second reader would open a file that
                // is still changing.
                mOpenName.clear();
            }
            if (!ok) {
                mClip.reset();
                return Fail(verb + " failed");
            }
            return Send(ClipProps()) && Ready();
        }
        if (verb == "suck") {
            int size = 0;
            OmekOption("size", size, a);
            // The size may be smaller than what is pending; the data is then sent from its start.
            // Nothing is consumed, so the same data can be sucked again until a later load
            // replaces it.
            if (size < 0 || size > mPendingSize || !mPendingData)
                return Fail("nothing to suck");
            bool ok = true;
            if (mPipe) {
                // The pipe carries the data as messages of at most 65536 bytes: 150000 bytes go as
                // 65536, 65536 and 18928. On TCP the bytes go raw, without the length that
                // precedes other messages, so the client must count them.
                for (int done = 0; ok && done < size; done += 65536)
                    ok = ::send(mFd, mPendingData + done, static_cast<std::size_t>(std::min(65536, size - done)),
                                MSG_NOSIGNAL) > 0;
            } else {
                ok = WriteAll(mPendingData, static_cast<std::size_t>(size));
            }
            return ok && Ready();
        }
        if (verb == "shmclose") {
            mShm.Close();
            mShmName.clear();
            mShmSize = 0;
            return Ready();
        }
        if (verb == "check") {
            // A fixed reply of two messages before the ready mark, so a client has to read on
            // until the mark and not stop after one message.
            return Send("free=1234567890 used=987654321 path=" + args) && Send("second line of the check reply") &&
                   Ready();
        }
        if (verb == "scanclip")
            return Send("clip " + args) && Ready();
        if (verb == "cook")
            return Fail("cook not supported");
        // The verbs below use the clip. Those above work without one, and any new verb that
        // touches mClip belongs below this test.
        if (!mClip)
            return Fail("no clip");
        OmekIo& c = *mClip;
        if (verb == "analyze")
            return Send(ClipProps()) && Ready();
        if (verb == "deleteclip") {
            mClip.reset();
            return Ready();
        }
        if (verb == "endwriting")
            return c.EndWriting() ? Ready() : Fail("endwriting failed");
        if (verb == "getextension")
            return BufferReply(0, 0);
        // The converting form is recognised only when "convert=1," opens the arguments; anywhere
        // else the command is taken as the plain load further down. The same holds for save.
        if (verb == "load" && args.compare(0, 10, "convert=1,") == 0) {
            int frame = 0;
            OmekOption("frame", frame, a);
            // Eight bytes for each pixel, so 1920 x 1080 needs 16588800 bytes. A size of 0 or less
            // is refused below before anything is loaded.
            const int bytes = c.mX * c.mY * 8;
            char* block = Block(args);
            if (block && mShmSize < bytes)
                return Fail("shared block too small");
            mPending.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
            char* target = block ? block : mPending.data();
            QemCore::Blob temp;
            int x = 0, y = 0;
            if (bytes <= 0 || !c.LoadImage(nullptr, nullptr, frame, nullptr, 0, nullptr, target, bytes, &x, &y, temp))
                return Fail("load failed");
            mPendingData = mPending.data();
            // With a block the picture is already delivered, so nothing is left to suck. The size
            // of 0 makes a suck of any positive size fail.
            mPendingSize = block ? 0 : bytes;
            return Send(ClipProps()) && Ready();
        }
        if (verb == "save" && args.compare(0, 10, "convert=1,") == 0) {
            int frame = 0, x = 0, y = 0, filled = 0;
            OmekOption("frame", frame, a);
            OmekOption("x", x, a);
            OmekOption("y", y, a);
            OmekOption("filled", filled, a);
            char* block = Block(args);
            std::string data;
            if (block) {
                if (filled < 0 || filled > mShmSize)
                    return Fail("data beyond the block");
                // Taken from the start of the block: unlike the plain save, the converting form
                // reads no offset.
                data.assign(block, static_cast<std::size_t>(filled));
            } else {
                std::string piece;
                while (static_cast<int>(data.size()) < filled && Receive(piece))
                    data += piece;
            }
            QemCore::Blob temp;
            return c.SaveImage(nullptr, nullptr, frame, nullptr, 0, data.data(), filled, x, y, temp)
                       ? Ready()
                       : Fail("save failed");
        }
        if (verb == "load") {
            int frame = 0;
            OmekOption("frame", frame, a);
            // The frame size rounded up to whole pages plus 4096 bytes of room, since GetFrame may
            // place the data at an offset. With 4096-byte pages, 5000000 bytes become 5001216 +
            // 4096 = 5005312. An unknown size (0 or less) gives 8192.
            const int size = static_cast<int>(RoundUpToPage(c.mDataSize > 0 ? c.mDataSize : 4096)) + 4096;
            char* block = Block(args);
            char* target = block;
            if (!block) {
                // One frame buffer per connection, reused: the frame stays in
                // it until the proxy sucks it.
                if (mFrameSize < size) {
                    mFrameBuffer.reset(static_cast<char*>(OmekIo::AlignedMalloc(size)));
                    mFrameSize = mFrameBuffer ? size : 0;
                }
                target = mFrameBuffer.get();
            } else if (mShmSize < size) {
                return Fail("shared block too small");
            }
            int ho = 0, hs = 0, offset = 0, filled = 0;
            // Loads of 0, 1, 2 are all in order, so each starts the read of its successor. After a
            // jump to 50 nothing is started; 51 is in order again, is read directly and starts 52.
            const bool inOrder = frame == mLastLoad + 1;
            mLastLoad = frame;
            // Only loads for the connection use the frame read ahead; with a block, GetFrame
            // writes straight into it. After a successful take the target must be fetched again,
            // as the swap put another buffer in mFrameBuffer.
            if (!block && TakeReadAhead(frame, size, &offset, &filled)) {
                target = mFrameBuffer.get();
            } else if (!target || !c.OpenFrame(frame) ||
                       !c.GetFrame(target, block ? mShmSize : size, &ho, &hs, &offset, &filled)) {
                return Fail("load failed");
            }
            if (!block) {
                mPendingData = target + offset;
                // The pending data points into mFrameBuffer and is not copied. The worker fills
                // the other buffer, which is why suck can send this one without waiting for it.
                mPendingSize = filled;
                // The next frame is read while this one is sent.
                if (inOrder && !mOpenName.empty() && frame + 1 < c.mVideo.mTotalFrames)
                    StartReadAhead(frame + 1, size);
            }
            // On the connection the offset is reported as 0, because the pending data already
            // starts at the first filled byte. With a block the client needs the real offset to
            // find the data.
            return BufferReply(block ? offset : 0, filled);
        }
        if (verb == "loadaudio") {
            long long start = 0;
            int samples = 0;
            // On 64-bit Linux std::int64_t is long, a type distinct from long long, so the option
            // is read into a variable of its own and copied.
            std::int64_t start64 = 0;
            OmekOption("start", start64, a);
            start = start64;
            OmekOption("samples", samples, a);
            const int channels = c.mAudio.mChannels > 0 ? c.mAudio.mChannels : 1;
            // Four bytes per sample and channel plus 8192 of room: 1920 samples of 2 channels give
            // 15360 + 8192 = 23552. A shared block passes with the 15360 alone. A channel count of
            // 0 is taken as 1.
            const int size = samples * channels * 4 + 8192;
            char* block = Block(args);
            std::vector<char> own(block ? 0 : static_cast<std::size_t>(size));
            char* target = block ? block : own.data();
            int offset = 0, filled = 0;
            if (samples <= 0 || (block && mShmSize < size - 8192) ||
                !c.LoadAudioFrames(start, samples, target, block ? mShmSize : size, &offset, &filled))
                return Fail("loadaudio failed");
            if (!block) {
                // The filled part is copied to mPending because own ends with this command, while
                // the data must last until it is sucked.
                mPending.assign(target + offset, target + offset + filled);
                mPendingData = mPending.data();
                mPendingSize = filled;
            }
            return BufferReply(block ? offset : 0, filled);
        }
        if (verb == "save") {
            int frame = 0, filled = 0, offset = 0;
            OmekOption("frame", frame, a);
            OmekOption("filled", filled, a);
            OmekOption("offset", offset, a);
            char* block = Block(args);
            std::string data;
            if (block) {
                // The client chooses offset and size, so both are checked against the mapped size
                // before the block is read. Data that ends exactly at the end of the block is
                // accepted.
                if (offset < 0 || filled < 0 || offset + filled > mShmSize)
                    return Fail("data beyond the block");
                data.assign(block + offset, static_cast<std::size_t>(filled));
            } else {
                std::string piece;
                while (static_cast<int>(data.size()) < filled && Receive(piece)) {
                    // Only this form of save journals its data messages; the converting save,
                    // saveaudio and putaudio take theirs without a line.
                    Journal("data " + std::to_string(piece.size()));
                    data += piece;
                }
                // Too little data means the connection broke off; too much means the messages do
                // not add up to the announced size. Either way the position in the stream is
                // unknown, so the session ends without a reply.
                if (static_cast<int>(data.size()) != filled)
                    return false;
            }
            return c.PutFrame(data.data(), filled, 0, filled) ? Ready() : Fail("save failed");
        }
        if (verb == "saveaudio") {
            std::int64_t start = 0;
            int samples = 0, channels = 0;
            std::uint32_t preset = 0;
            OmekOption("start", start, a);
            OmekOption("samples", samples, a);
            OmekOption("channels", channels, a);
            OmekOptionHex("preset", preset, a);
            // Samples are 4-byte integers, all channels together: 1600 samples of 2 channels are
            // 12800 bytes. The arguments carry no byte count, so client and server must compute
            // the same one.
            const int bytes = samples * channels * 4;
            char* block = Block(args);
            std::string data;
            if (block) {
                if (bytes < 0 || bytes > mShmSize)
                    return Fail("data beyond the block");
                data.assign(block, static_cast<std::size_t>(bytes));
            } else {
                std::string piece;
                while (static_cast<int>(data.size()) < bytes && Receive(piece))
                    data += piece;
            }
            return c.SaveAudioFrames(start, samples, channels, static_cast<int>(preset),
                                     reinterpret_cast<const int*>(data.data()), bytes)
                       ? Ready()
                       : Fail("saveaudio failed");
        }
        if (verb == "putaudio") {
            int headerOffset = 0, headerFilled = 0, dataOffset = 0, dataFilled = 0, capacity = 0;
            OmekSoundProps props;
            int aes = 0, planar = 0, bigEndian = 0;
            std::int64_t editUnit = -1;
            OmekOption("header_offset", headerOffset, a);
            OmekOption("header_filled", headerFilled, a);
            OmekOption("data_offset", dataOffset, a);
            OmekOption("data_filled", dataFilled, a);
            OmekOption("frequency", props.mFrequency, a);
            OmekOption("channels", props.mChannels, a);
            OmekOption("bits", props.mBits, a);
            OmekOption("sample_frames", props.mSamples, a);
            OmekOption("container_bits", props.mContainerBits, a);
            OmekOption("aes", aes, a);
            OmekOption("planar", planar, a);
            OmekOption("bigendian", bigEndian, a);
            OmekOption("eu", editUnit, a);
            props.mAes3 = aes != 0;
            props.mPlanar = planar != 0;
            props.mBigEndian = bigEndian != 0;
            char* block = Block(args);
            std::string data;
            if (block) {
                // The whole buffer is taken over, not only header and data, so the offsets of the
                // command hold unchanged in the copy. On the connection the client states the
                // capacity and sends that many bytes.
                capacity = mShmSize;
                data.assign(block, static_cast<std::size_t>(mShmSize));
            } else {
                OmekOption("capacity", capacity, a);
                std::string piece;
                while (static_cast<int>(data.size()) < capacity && Receive(piece))
                    data += piece;
                if (static_cast<int>(data.size()) != capacity)
                    return false;
            }
            // The sum is formed in 64 bits, as two large ints could overflow. Offset 4096 with
            // 8192 bytes just fits a capacity of 12288. The edit unit is limited to int because it
            // is narrowed to one in the call below.
            if (dataOffset < 0 || dataFilled < 0 || static_cast<std::int64_t>(dataOffset) + dataFilled > capacity ||
                editUnit < 0 || editUnit > INT32_MAX)
                return Fail("putaudio: data beyond the buffer");
            OmekSoundBuffer unit;
            // The unit only points into data, a local copy that lives until the call below has
            // returned.
            unit.mpBuffer = data.data();
            unit.mAllocated = capacity;
            unit.mHeaderOffset = headerOffset;
            unit.mHeaderSize = headerFilled;
            unit.mDataOffset = dataOffset;
            unit.mDataSize = dataFilled;
            unit.mProps[1] = props;
            return c.PutAudioEditUnit(unit, props, static_cast<int>(editUnit), 0) ? Ready() : Fail("putaudio failed");
        }
        return Fail("unknown command " + verb);
    }

    int mFd;
    bool mPipe;
    std::unique_ptr<OmekIo> mClip;
    OmekIpc::Shm mShm;
    std::string mShmName;
    int mShmSize = 0;
    std::vector<char> mPending;
    // Not owned: points into mPending (converted pictures, audio) or into mFrameBuffer (plain
    // frames), so whatever resizes or replaces one of these must set the pointer and mPendingSize
    // anew.
    const char* mPendingData = nullptr;
    int mPendingSize = 0;
    std::unique_ptr<char, decltype(&std::free)> mFrameBuffer{nullptr, &std::free};
    int mFrameSize = 0;
    // The clip's open, for the second clip that reads ahead (name empty:
    // nothing is read ahead), and the frame of the last load.
    std::string mOpenName, mOpenOptions;
    double mOpenStart = 0, mOpenCount = -1;
    int mLastLoad = -1;
    Ahead mAhead;
};

void Serve(int listening, bool pipe)
{
    for (;;) {
        const int fd = pipe ? qemos::PipeAccept(listening) : ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept ends the loop; main then returns, and the process ends together with the
        // connections still being served.
        if (fd < 0)
            return;
        if (!pipe) {
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        // The Connection lives in the thread and closes the descriptor when Serve returns. The
        // threads are detached, so nobody waits for them and a slow client does not hold up the
        // next accept.
        std::thread([fd, pipe] { Connection(fd, pipe).Serve(); }).detach();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string ip, pipe;
    int port = 0;
    // Arguments are read in pairs of key and value: an unknown key is skipped with its value, and
    // a last key without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "-i")
            ip = argv[i + 1];
        else if (key == "-p")
            port = std::atoi(argv[i + 1]);
        else if (key == "--pipe")
            pipe = argv[i + 1];
    }
    if (const char* mode = std::getenv("QEM_TEST_AVATAR_MODE"))
        gMode = mode;
    if (const char* journal = std::getenv("QEM_TEST_AVATAR_JOURNAL"))
        gJournal = journal;
    // Comes before any listening: the process stays alive, but a client finds nothing to connect
    // to.
    if (gMode == "silent") {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(60));
    }
    // Done on the main thread before the first connection can arrive, so no clip is opened while
    // the formats are still being registered.
    OmekFormats::RegisterAll();
    OmekR3D::SetClipProxyProgram(true);
    // A pipe name wins: address and port are then not looked at. The exit codes tell the failures
    // apart: 1 for the pipe, 2 for a refused address or port, 3 for a bind or listen that failed.
    if (!pipe.empty()) {
        const int listening = qemos::PipeListen(pipe);
        if (listening < 0)
            return 1;
        Serve(listening, true);
        return 0;
    }
    // Loopback only: a dedicated avatar serves its own proxy, nobody else.
    if (ip != "127.0.0.1" || port <= 0 || port > 65535)
        return 2;
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Address reuse lets a new process bind the port while closed connections of an earlier one
    // still linger in TIME_WAIT.
    int on = 1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result of socket is not tested on its own: with an invalid descriptor bind fails, and
    // the process ends here with 3.
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listening, 64) != 0)
        return 3;
    Serve(listening, false);
    return 0;
}
