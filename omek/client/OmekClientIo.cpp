/*
 * Implements what the transports share: labelled log lines, the reopen sequence, exact-length raw
 * reads and the step from a transport's state to an error number and its text. The log helpers end
 * in LogLine or LogIoFailure, which copy the label under its lock, so SetLabel may run on another
 * thread meanwhile. Reopen and ReadRawBlock build on the virtual Open and ReadRaw that each
 * transport supplies.
 */
#include "omek/client/OmekClientIo.h"

#include "platform/qemlog/OmekLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

std::string OmekLabelled(const std::string& text, const std::string& label)
{
    if (label.empty())
        return text;
    // With label "ctl", "A::Read - failed" becomes "A::Read - ctl: failed", and "failed" becomes
    // "failed (ctl)".
    const std::size_t dash = text.find(" - ");
    if (dash == std::string::npos)
        return text + " (" + label + ")";
    std::string labelled = text;
    labelled.insert(dash + 3, label + ": ");
    return labelled;
}

OmekClientIo::~OmekClientIo() = default;

void OmekClientIo::SetLabel(const std::string& label)
{
    std::lock_guard<std::mutex> guard(mLabelLock);
    mLabel = label;
}

std::string OmekClientIo::Label() const
{
    std::lock_guard<std::mutex> guard(mLabelLock);
    return mLabel;
}

void OmekClientIo::LogLine(int line, const std::string& text) const
{
    GlobalOmekLog.Log(OmekLogError, line, OmekLabelled(text, Label()).c_str());
}

void OmekClientIo::LogLineF(int line, const char* format, ...) const
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    LogLine(line, text);
}

void OmekClientIo::LogIoFailure(int line, const std::string& text) const
{
    GlobalOmekLog.Log(IsClosed() ? OmekLogTrace : OmekLogError, line, OmekLabelled(text, Label()).c_str());
}

void OmekClientIo::LogIoFailureF(int line, const char* format, ...) const
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    LogIoFailure(line, text);
}

bool OmekClientIo::SetReceiveTimeout(int milliseconds)
{
    mReceiveTimeout = milliseconds < 0 ? 0 : milliseconds;
    return true;
}

bool OmekClientIo::Reopen()
{
    // Both flags are cleared before Open: a stale closed flag would turn failures into trace
    // lines, and a stale time-out would hide the open error in OmekConnectionError.
    mTimedOut = false;
    mClosed = false;
    const bool open = Open();
    mValid = open;
    return open;
}

void OmekClientIo::KeepDroppedTail(const char* bytes, std::size_t count)
{
    // Of 20 bytes the last 16 are kept, from bytes + 4; of 5 bytes, all.
    const std::size_t keep = count < DroppedTailSize ? count : static_cast<std::size_t>(DroppedTailSize);
    mDroppedTail.assign(bytes + count - keep, keep);
}

bool OmekClientIo::ReadRawBlock(char* buffer, int n)
{
    if (n == 0)
        return true;
    if (!buffer || n < 0)
        return false;
    int done = 0;
    while (done < n) {
        int length = 0;
        // A successful ReadRaw that delivers nothing must also end the loop, or it would never
        // finish.
        if (!ReadRaw(buffer + done, n - done, length) || length <= 0)
            return false;
        done += length;
    }
    return true;
}

int OmekConnectionError(const OmekClientIo* io)
{
    if (!io)
        return ENOTCONN;
    // A time-out is asked for first, so it outranks an error kept from an earlier Open.
    if (io->TimedOut())
        return ETIMEDOUT;
    if (io->OpenError() != 0)
        return io->OpenError();
    return io->IsValid() ? 0 : ENOTCONN;
}

const char* OmekConnectionErrorText(int error)
{
    switch (error) {
    case 0:
        return "";
    case ECONNREFUSED:
        return "the engine refuses the connection";
    case ETIMEDOUT:
        return "the engine does not answer in time";
    default:
        return "the engine cannot be reached";
    }
}
