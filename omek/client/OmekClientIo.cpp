#include "omek/client/OmekClientIo.h"

OmekClientIo::~OmekClientIo() = default;

bool OmekClientIo::SetReceiveTimeout(int milliseconds)
{
    mReceiveTimeout = milliseconds < 0 ? 0 : milliseconds;
    return true;
}

bool OmekClientIo::Reopen()
{
    mTimedOut = false;
    const bool open = Open();
    mValid = open;
    return open;
}

void OmekClientIo::KeepDroppedTail(const char* bytes, std::size_t count)
{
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
        if (!ReadRaw(buffer + done, n - done, length) || length <= 0)
            return false;
        done += length;
    }
    return true;
}
