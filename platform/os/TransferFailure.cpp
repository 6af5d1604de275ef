#include "platform/os/TransferFailure.h"

#include <system_error>

namespace qemos {

std::string TransferFailure::Describe() const
{
    std::string text = call.empty() ? std::string("a transfer") : call;
    if (offset >= 0)
        text += " of " + std::to_string(count) + " bytes at " + std::to_string(offset);
    if (!path.empty())
        text += " of " + path;
    text += ": " + std::system_category().message(error);
    return text;
}

TransferFailure MakeFailure(const std::string& path, const char* call, int error, bool write, std::int64_t offset,
                            std::int64_t count)
{
    TransferFailure failure;
    failure.call = call ? call : "";
    failure.error = error;
    failure.offset = offset;
    failure.count = count;
    failure.path = path;
    failure.write = write;
    return failure;
}

void FailureRecord::Note(const TransferFailure& given)
{
    if (!given.Failed())
        return;
    TransferFailure failure = given;
    std::shared_ptr<FailureRecord> ledger;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mReadsAreWrites)
            failure.write = true;
        if (failure.write) {
            first = !mWrite.Failed();
            if (first)
                mWrite = failure;
        } else {
            if (!mRead.Failed())
                mRead = failure;
            mLatestRead = failure;
        }
        ledger = mLedger;
    }
    if (first) {
        std::lock_guard<std::mutex> lock(mHookMutex);
        if (mFirstWriteHook)
            mFirstWriteHook(failure);
    }
    if (ledger && ledger.get() != this)
        ledger->Note(failure);
}

void FailureRecord::NoteMadeFolder(const std::string& path)
{
    std::shared_ptr<FailureRecord> ledger;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mMadeFolders.push_back(path);
        ledger = mLedger;
    }
    if (ledger && ledger.get() != this)
        ledger->NoteMadeFolder(path);
}

std::vector<std::string> FailureRecord::TakeMadeFolders()
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> made;
    made.swap(mMadeFolders);
    return made;
}

void FailureRecord::SetReadsAreWrites(bool readsAreWrites)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mReadsAreWrites = readsAreWrites;
}

void FailureRecord::SetFirstWriteHook(std::function<void(const TransferFailure&)> hook)
{
    std::lock_guard<std::mutex> lock(mHookMutex);
    mFirstWriteHook = std::move(hook);
}

TransferFailure FailureRecord::FirstWrite() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mWrite;
}

TransferFailure FailureRecord::FirstRead() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRead;
}

TransferFailure FailureRecord::LatestRead() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mLatestRead;
}

bool FailureRecord::WriteFailed() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mWrite.Failed();
}

void FailureRecord::Clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mWrite = mRead = mLatestRead = TransferFailure();
}

void FailureRecord::SetLedger(std::shared_ptr<FailureRecord> ledger)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mLedger = std::move(ledger);
}

namespace {

thread_local FailureScope* tInnermost = nullptr;

}  // namespace

FailureScope::FailureScope(std::shared_ptr<FailureRecord> ledger) : mLedger(std::move(ledger)), mOuter(tInnermost)
{
    tInnermost = this;
}

FailureScope::~FailureScope()
{
    tInnermost = mOuter;
}

std::shared_ptr<FailureRecord> FailureScope::Current()
{
    return tInnermost ? tInnermost->mLedger : nullptr;
}

void NoteInScope(const TransferFailure& failure)
{
    if (std::shared_ptr<FailureRecord> ledger = FailureScope::Current())
        ledger->Note(failure);
}

void NoteMadeFolderInScope(const std::string& path)
{
    if (std::shared_ptr<FailureRecord> ledger = FailureScope::Current())
        ledger->NoteMadeFolder(path);
}

}  // namespace qemos
