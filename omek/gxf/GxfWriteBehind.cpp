/*
 * Passes each operation of a recording to a qemos::BlockWriter and sends the result through
 * Report, which logs the first failure and hands the result back unchanged. The constructor
 * reports whether the file opened, and the destructor flushes a writer that is still ready.
 */
#include "omek/gxf/GxfWriteBehind.h"

#include "omek/gxf/OmekGxfLog.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/os/FileSystem.h"

#include <string>

GxfWriteBehind::GxfWriteBehind(const std::string& path) : mName(path), mWriter(path)
{
    Report(mWriter.IsReady());
}

GxfWriteBehind::~GxfWriteBehind()
{
    if (mWriter.IsReady())
        Report(mWriter.Flush());
}

bool GxfWriteBehind::Report(bool ok)
{
    // mLogged keeps a writer that stays failed from logging again on every later call; ok goes
    // back to the caller either way.
    if (mWriter.Failed() && !mLogged) {
        mLogged = true;
        const int error = mWriter.Error();
        const std::string text = std::string(OMEK_GXF_SOURCE "OmekGxfImp::Write - ") + mWriter.FailedCall() +
                                 " failed: " + qemos::ErrorText(error) + " (" + std::to_string(error) + ") [" +
                                 mName + "]";
        GlobalOmekLog.Log(OmekLogError, __LINE__, text.c_str());
    }
    return ok;
}

bool GxfWriteBehind::Write(const std::uint8_t* bytes, int count, std::int64_t offset, int padding)
{
    return Report(mWriter.Write(bytes, count, offset, padding));
}

bool GxfWriteBehind::Push()
{
    return Report(mWriter.Push());
}

bool GxfWriteBehind::Flush(bool wholeUnits)
{
    return Report(wholeUnits ? mWriter.FlushWholeUnits() : mWriter.Flush());
}

bool GxfWriteBehind::Close(std::int64_t length)
{
    return Report(mWriter.Finish(length));
}
