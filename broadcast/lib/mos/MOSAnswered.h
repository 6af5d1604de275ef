// The answers the MOS device gave to the newsroom's requests that change
// running orders, so that a request the newsroom sends again is answered as
// before and applied once: a newsroom's MOS library sends a message again,
// under its messageID, when no answer came in time (a link that was down),
// and both copies may reach the device.
//
// A request is the same when it comes from the same NCS (its ncsID) with the
// same messageID and the same command (MOSDigest of the command element).
// At most maxCount answers are kept, the newest; a request whose ncsID,
// messageID or roID is longer than kMOSMaxText characters is not
// remembered (no answer of such a request is kept, so none can grow the
// memory beyond the bound). Everything runs in the device's thread.
#pragma once

#include "broadcast/lib/mos/MOSText.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>

#include <deque>

namespace bc {

class MOSAnswered {
public:
    struct Answer {
        QByteArray digest; // of the command answered
        QString roId;
        QString status; // the roStatus as sent
    };

    explicit MOSAnswered(int maxCount) : mMaxCount(maxCount) {}

    // The answer the NCS's message got, or null.
    const Answer* Find(const QString& ncsId, const QString& messageId) const
    {
        const auto found = mAnswers.constFind(Key(ncsId, messageId));
        return found == mAnswers.constEnd() ? nullptr : &found.value();
    }
    // The answer of the NCS's message, in place of one it had before; the
    // oldest goes beyond the bound.
    void Remember(const QString& ncsId, const QString& messageId, const Answer& answer)
    {
        if (ncsId.size() > kMOSMaxText || messageId.size() > kMOSMaxText || answer.roId.size() > kMOSMaxText ||
            answer.status.size() > kMOSMaxText)
            return;
        const QPair<QString, QString> key = Key(ncsId, messageId);
        if (!mAnswers.contains(key)) {
            if (static_cast<int>(mOrder.size()) >= mMaxCount) {
                mAnswers.remove(mOrder.front());
                mOrder.pop_front();
            }
            mOrder.push_back(key);
        }
        mAnswers.insert(key, answer);
    }
    int Count() const { return mAnswers.size(); }

private:
    static QPair<QString, QString> Key(const QString& ncsId, const QString& messageId)
    {
        return qMakePair(ncsId, messageId);
    }

    const int mMaxCount;
    QHash<QPair<QString, QString>, Answer> mAnswers;
    std::deque<QPair<QString, QString>> mOrder; // oldest first
};

} // namespace bc
