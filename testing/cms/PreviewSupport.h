// A requester that records what it gets and a wait that runs the event loop.
#pragma once

#include "cms/browser/core/previews/Previews.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <vector>

namespace cmstest {

// One delivered preview, held by value so that a test can check it after the result is gone.
struct Delivered {
    QString tag;
    int frame, width, height;
    QByteArray pixels;
    std::uint32_t capacity;  // the memory the picture holds
};

// Appends to a vector the test owns, which must outlive the requester. Several requesters may
// share one sink; the tag then tells their deliveries apart.
class RecordingRequester : public cms::PreviewRequester {
public:
    explicit RecordingRequester(QString tag, std::vector<Delivered>* sink) : mTag(std::move(tag)), mSink(sink) {}
    void OnPreviewResult(const cms::PreviewResult& result) override
    {
        const cms::PreviewBufferView& view = result.Preview();
        // This QByteArray constructor copies DataSize() bytes, so the record does not depend on
        // the view's memory.
        mSink->push_back({mTag, result.Request().frameNumber, view.Width(), view.Height(),
                          QByteArray(reinterpret_cast<const char*>(view.Pixels()), int(view.DataSize())),
                          view.Capacity()});
    }

private:
    QString mTag;
    std::vector<Delivered>* mSink;
};

// Runs the event loop until pred holds or 10 s pass.
inline bool SpinUntil(const std::function<bool()>& pred)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running any event.
    while (!pred()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The peer id is fixed, and the display aspect stays 16:9 whatever width and height are passed.
inline cms::PreviewRequest MakeRequest(QObject* requester, const QString& path, int frame, int width = 16,
                                       int height = 9)
{
    cms::PreviewRequest request;
    request.requesters << requester;
    request.path = path;
    request.peerId = QStringLiteral("peer-1");
    request.frameNumber = frame;
    request.width = width;
    request.height = height;
    request.displayAspect = 16.0f / 9.0f;
    return request;
}

}  // namespace cmstest
