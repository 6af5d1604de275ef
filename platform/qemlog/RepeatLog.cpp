#include "platform/qemlog/RepeatLog.h"

#include <chrono>

namespace QemLog {

RepeatedFailure::RepeatedFailure(std::int64_t summaryMs, Clock clock)
    : mClock(std::move(clock)), mSummaryMs(summaryMs)
{
}

std::int64_t RepeatedFailure::Now() const
{
    if (mClock)
        return mClock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

RepeatedFailure::Line RepeatedFailure::Failed(const std::string& reason, Hold* said)
{
    const std::int64_t now = Now();
    Line line = Nothing;
    if (!mFailing) {
        mFailing = true;
        if (mSpoken && reason == mReason && now - mSaidAt < mSummaryMs) {
            // Back within a summary period of the last line: a repeat of
            // the failure said then, whose next summary counts it.
            ++mAttempts;
        } else {
            line = First;
            mSaid = true;
            mAttempts = 1;
            mSince = now;
        }
    } else {
        ++mAttempts;
        if (reason != mReason)
            line = Changed;
        else if (now - mSaidAt >= mSummaryMs)
            line = Summary;
    }
    if (line != Nothing) {
        mSaid = true;
        mSpoken = true;
        mSaidAt = now;
        mReason = reason;
    }
    if (said) {
        if (line == First || line == Changed)
            said->Release();
        else
            said->Drop();
    }
    return line;
}

RepeatedFailure::Line RepeatedFailure::Succeeded(Hold* said)
{
    if (said)
        said->Release();
    if (!mFailing)
        return Nothing;
    mFailing = false;
    if (!mSaid)
        return Nothing;
    mSaid = false;
    mSaidAt = Now();
    return Ended;
}

std::string RepeatedFailure::Duration(std::int64_t milliseconds)
{
    if (milliseconds < 0)
        milliseconds = 0;
    if (milliseconds < 1000)
        return std::to_string(milliseconds) + " ms";
    const std::int64_t seconds = milliseconds / 1000;
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    if (seconds < 3600) {
        const std::int64_t rest = seconds % 60;
        return std::to_string(seconds / 60) + " min" + (rest ? " " + std::to_string(rest) + " s" : std::string());
    }
    const std::int64_t minutes = seconds / 60 % 60;
    return std::to_string(seconds / 3600) + " h" + (minutes ? " " + std::to_string(minutes) + " min" : std::string());
}

}  // namespace QemLog
