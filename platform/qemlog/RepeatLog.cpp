/*
 * Turns the outcomes of repeated attempts into a few line kinds. Failed and Succeeded weigh the
 * clock, the reasons said lately and the failing state, settle the attempt's hold, and return the
 * kind for the caller to write. No RepeatedFailure method here takes a lock, so calls on one
 * object must not overlap.
 */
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

// A full list answers true for any reason, so reasons that differ on each attempt cannot bring a
// line every time.
bool RepeatedFailure::Recent(const std::string& reason) const
{
    return mRecent.size() >= MaxRecentReasons || std::find(mRecent.begin(), mRecent.end(), reason) != mRecent.end();
}

RepeatedFailure::Line RepeatedFailure::Failed(const std::string& reason, Hold* said)
{
    const std::int64_t now = Now();
    Line line = Nothing;
    if (!mFailing) {
        mFailing = true;
        // Succeeded moves mSaidAt too. With a 60000 ms period, a failure that ended at 5000 and
        // returns at 20000 for a reason already said is a repeat; mSaid stays false, so its end is
        // silent unless a later line sets it.
        const bool lately = mSpoken && now - mSaidAt < mSummaryMs;
        if (lately && Recent(reason)) {
            // Back within a summary period of the last line, for a reason
            // said then: a repeat, which the next summary counts.
            ++mAttempts;
        } else {
            line = First;
            mAttempts = 1;
            mSince = now;
            // The reasons said lately stay said.
            if (!lately)
                mRecent.clear();
        }
    } else {
        ++mAttempts;
        if (reason != mReason && !Recent(reason)) {
            line = Changed;
        } else if (now - mSaidAt >= mSummaryMs) {
            // Clearing the list lets other reasons count as changes again; the current one is
            // stored anew below.
            line = Summary;
            mRecent.clear();
        }
    }
    if (line != Nothing) {
        mSaid = true;
        mSpoken = true;
        mSaidAt = now;
        if (!Recent(reason))
            mRecent.push_back(reason);
    }
    mReason = reason;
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

// 7500000 ms becomes 7500 s, then "2 h 5 min"; from an hour on, odd seconds are dropped.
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
