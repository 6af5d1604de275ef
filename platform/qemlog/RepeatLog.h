// A failure that repeats (an engine that stays unreachable, a stream that
// is refused again and again, a sound device that keeps failing), logged in
// one bounded form: the first failure with everything it logged, a line
// when the reason changes, a summary once a period (a minute by default),
// and a line when it ends. Whatever a repeat logs besides is left out, so a
// failure that lasts a day costs a few lines, not one set per attempt.
//
// QemLog::Hold keeps back the entries (QemCore::Log and GlobalOmekLog) that
// the threads attached to it log, until it is released (they are delivered,
// in their order and with their time stamps) or dropped (they are
// forgotten). An attempt attaches its threads (HoldScope), and its outcome
// decides: QemLog::RepeatedFailure releases the hold of the attempts whose
// lines are said and drops the others. After either, the hold lets entries
// through. Ring logs record every entry all the same.
//
// RepeatedFailure only decides what is said; the caller writes its own
// lines through its own log, from the line kind it gets back. Its clock is
// injectable, so that an hour of failures can be run in a test at once.
#pragma once

#include "platform/qemlog/LogCapture.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QemLog {

class Hold {
public:
    // What one hold keeps at most; later entries are counted and left out.
    enum : int { MaxEntries = 256 };

    Hold() = default;
    // Delivers what is still held: nothing is lost by forgetting a hold.
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // The texts of the failures and warnings held (QemCore::Log entries up
    // to LogWarning, media-library failures and warnings), one a line, in
    // their order: what went wrong, comparable from one attempt to the next.
    std::string Failures() const;
    // The first of them; empty without one.
    std::string FirstFailure() const;
    bool HasFailures() const;
    // Entries held (besides those left out beyond MaxEntries).
    int Count() const;
    int LeftOut() const;

    // Delivers the entries held; from now on entries pass.
    void Release();
    // Forgets the entries held; from now on entries pass.
    void Drop();

    // Takes entry when the hold still holds (false: it passes).
    bool Keep(const Entry& entry);

private:
    mutable std::mutex mMutex;
    std::vector<Entry> mEntries;
    int mLeftOut = 0;
    bool mHolding = true;
};

// For its scope, the calling thread's entries go to hold (while it holds);
// the thread's previous hold, if any, is attached again at the end. A null
// hold changes nothing.
class HoldScope {
public:
    explicit HoldScope(std::shared_ptr<Hold> hold);
    ~HoldScope();
    HoldScope(const HoldScope&) = delete;
    HoldScope& operator=(const HoldScope&) = delete;

private:
    std::shared_ptr<Hold> mHold;
    Hold* mPrevious;
};

class RepeatedFailure {
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    enum Line {
        Nothing,  // a repeat: nothing to say
        First,    // the failure begins (or comes back after its summary period)
        Changed,  // it goes on for another reason
        Summary,  // it goes on: a summary period since the last line
        Ended,    // it is over
    };
    enum : int { DefaultSummaryMs = 60000 };

    // clock: null for the steady clock.
    explicit RepeatedFailure(std::int64_t summaryMs = DefaultSummaryMs, Clock clock = nullptr);

    void SetSummaryMs(std::int64_t summaryMs) { mSummaryMs = summaryMs; }
    std::int64_t GetSummaryMs() const { return mSummaryMs; }

    // One failed attempt for reason. said, when given, is what the attempt
    // logged: released for First and Changed, dropped otherwise. Within a
    // summary period a reason is said once: a change back to a reason said
    // since the last summary is no change, and a failure that comes back,
    // within the summary period of its last line, for a reason said in that
    // time (one that ends now and then, for a moment) is a repeat: Nothing,
    // and its end is not said again either.
    Line Failed(const std::string& reason, Hold* said = nullptr);
    // One attempt that worked: Ended when a failure that was said is over,
    // else Nothing. said, when given, is released.
    Line Succeeded(Hold* said = nullptr);

    bool IsFailing() const { return mFailing; }
    // Failed attempts since the failure's First line (repeats included).
    int Attempts() const { return mAttempts; }
    // Since the First line, in milliseconds.
    std::int64_t FailingForMs() const { return Now() - mSince; }
    const std::string& Reason() const { return mReason; }
    std::int64_t Now() const;

    // A duration in words: "850 ms", "45 s", "12 min 3 s", "2 h 5 min".
    static std::string Duration(std::int64_t milliseconds);

private:
    Clock mClock;
    std::int64_t mSummaryMs;
    bool mFailing = false;
    // The failure in progress was said (its end will be).
    bool mSaid = false;
    // A line was written about this failure (any kind), and when.
    bool mSpoken = false;
    std::int64_t mSaidAt = 0;
    std::int64_t mSince = 0;
    int mAttempts = 0;
    std::string mReason;
    // The reasons said since the last First or Summary (at most
    // MaxRecentReasons; a reason beyond them counts as said).
    enum : std::size_t { MaxRecentReasons = 16 };
    std::vector<std::string> mRecent;
    bool Recent(const std::string& reason) const;
};

}  // namespace QemLog
