#include "cms/browser/core/NetserviceProvider.h"

#include "cms/browser/core/Log.h"

#include <QDomElement>
#include <QMutexLocker>

namespace cms {
namespace netservice {

Provider::Provider(QObject* parent) : QObject(parent) {}

Provider::~Provider()
{
    QMutexLocker requests(&mRequestMutex);
    QMutexLocker table(&mTableMutex);
    mShuttingDown = true;
    for (QWaitCondition* condition : qAsConst(mWaiting))
        condition->wakeAll();
    mWaiting.clear();
}

void Provider::AddWaitingRequest(std::uint32_t id, QWaitCondition* condition)
{
    QMutexLocker locker(&mTableMutex);
    if (!mShuttingDown && condition)
        mWaiting.insert(id, condition);
}

void Provider::RemoveWaitingRequest(std::uint32_t id)
{
    QMutexLocker locker(&mTableMutex);
    mWaiting.remove(id);
}

bool Provider::TakeAnswer(std::uint32_t id, QDomDocument& answer)
{
    QMutexLocker locker(&mTableMutex);
    const auto it = mAnswers.find(id);
    if (it == mAnswers.end())
        return false;
    answer = it.value();
    mAnswers.erase(it);
    return true;
}

bool Provider::IsWaiting(std::uint32_t id) const
{
    QMutexLocker locker(&mTableMutex);
    return mWaiting.contains(id);
}

bool Provider::IsShuttingDown() const
{
    QMutexLocker locker(&mTableMutex);
    return mShuttingDown;
}

void Provider::OnResultArrived(const QDomDocument& rDoc)
{
    bool ok = false;
    const std::uint32_t id =
        rDoc.documentElement().attribute(QStringLiteral("id"), QStringLiteral("xx")).toUInt(&ok, 10);
    if (!ok) {
        Log::Write(QStringLiteral("NetserviceProvider - OnResultArrived: no id!!!"), QStringLiteral("netservice"),
                   LogLevel::Critical);
        return;
    }
    QMutexLocker locker(&mTableMutex);
    QWaitCondition* condition = mWaiting.take(id);
    if (!condition)
        return;
    mAnswers.insert(id, rDoc);
    condition->wakeAll();
}

}  // namespace netservice
}  // namespace cms
