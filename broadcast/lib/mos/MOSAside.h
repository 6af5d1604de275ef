// Work done off the MOS device's thread: Run computes work() on the global
// thread pool and hands its result to done(result) on the owner's thread
// (a queued call), unless the owner went meanwhile (its MOSAside went with
// it: the result is dropped). The owner lives in a thread with an event
// loop; done runs there in the order the works finish.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <memory>
#include <mutex>
#include <utility>

namespace bc {

class MOSAside {
public:
    explicit MOSAside(QObject* owner) : mGate(std::make_shared<Gate>()) { mGate->owner = owner; }
    ~MOSAside()
    {
        std::lock_guard<std::mutex> lock(mGate->mutex);
        mGate->owner = nullptr;
    }
    MOSAside(const MOSAside&) = delete;
    MOSAside& operator=(const MOSAside&) = delete;

    template <class Work, class Done>
    void Run(Work work, Done done)
    {
        const std::shared_ptr<Gate> gate = mGate;
        QThreadPool::globalInstance()->start(QRunnable::create([gate, work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<decltype(work())>(work());
            // Held while the call is posted, so that the owner cannot go
            // in between.
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (gate->owner)
                QMetaObject::invokeMethod(
                    gate->owner, [done, result] { done(*result); }, Qt::QueuedConnection);
        }));
    }

private:
    struct Gate {
        std::mutex mutex;
        QObject* owner = nullptr;
    };
    std::shared_ptr<Gate> mGate;
};

} // namespace bc
