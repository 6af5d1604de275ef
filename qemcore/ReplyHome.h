// Where replies to a receiver go: queued calls to the receiver's own thread
// while the receiver is there. The receiver's destroyed signal closes the
// home under the lock that every post holds, so nothing is posted to a
// receiver that went, and Qt drops what was posted before it went with the
// receiver's other events. The one post-and-reply seam of the threads that
// hand answers back (the channel worker's asked calls, the MOS device's
// work off its thread); made with std::make_shared, shared by every reply
// under way, any thread may post.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace QemCore {

class ReplyHome {
public:
    // The home of receiver's replies (none for a null receiver: every post
    // is dropped).
    static std::shared_ptr<ReplyHome> Of(QObject* receiver)
    {
        std::shared_ptr<ReplyHome> home(new ReplyHome(receiver));
        // Without a context object: run directly, in the receiver's
        // destructor, on the thread that destroys it.
        if (receiver)
            home->mWatch = QObject::connect(receiver, &QObject::destroyed,
                                            [weak = std::weak_ptr<ReplyHome>(home)] {
                                                if (const auto open = weak.lock())
                                                    open->Close();
                                            });
        return home;
    }
    ~ReplyHome() { QObject::disconnect(mWatch); }
    ReplyHome(const ReplyHome&) = delete;
    ReplyHome& operator=(const ReplyHome&) = delete;

    // Queues reply to the receiver's thread; false when the receiver has
    // gone or the home was closed (reply is then dropped unrun).
    bool Post(std::function<void()> reply)
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!mReceiver)
            return false;
        QMetaObject::invokeMethod(mReceiver, std::move(reply), Qt::QueuedConnection);
        return true;
    }
    // No reply is posted from now on (the receiver's owner goes first).
    void Close()
    {
        std::lock_guard<std::mutex> guard(mLock);
        mReceiver = nullptr;
    }

private:
    explicit ReplyHome(QObject* receiver) : mReceiver(receiver) {}

    std::mutex mLock;
    QObject* mReceiver;
    QMetaObject::Connection mWatch;
};

}  // namespace QemCore
