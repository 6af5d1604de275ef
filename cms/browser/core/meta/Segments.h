// Segments of a content item: frame ranges with their start timecode and
// film keycode, as a peer reports them, and the queue of segment queries of
// one peer.
#pragma once

#include "cms/browser/core/jobs/ContentMetaTypes.h"
#include "cms/browser/core/tree/DataNode.h"
#include "qemcore/Timecode.h"

#include <QDomElement>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>

namespace cms {

class SegmentHandler;
class SegmentObserver;

struct Segment {
    std::uint32_t frameStart = 0;
    std::uint32_t frameEnd = 0;
    bool timecodeEndEqualsStart = false;
    bool keycodeEndEqualsStart = false;
    QemCore::Timecode timecode;
    bool hasTimecode = false;
    QString keycodePart1;
    QString keycodePart2;
    int filmGaugeCode = 0;
    QString keycodePart3;
    int keycodeCount = 0;
    int keycodeOffset = 0;
    int keycodeFrame = 0;
    bool hasKeycode = false;
};

// The bunches a handler handed out, by content node; shared with the bunches
// so that a bunch that outlives its handler finds it gone.
struct SegmentBunchCache {
    QMutex mutex;
    std::map<DataNode*, std::pair<Content, std::weak_ptr<SegmentBunch>>> entries;
};

// The segments of one content in answer order.
class SegmentBunch {
public:
    SegmentBunch(SegmentHandler* handler, std::weak_ptr<SegmentBunchCache> cache, const Content& content,
                 const QString& filmGauge, int frameRate);
    ~SegmentBunch();
    SegmentBunch(const SegmentBunch&) = delete;
    SegmentBunch& operator=(const SegmentBunch&) = delete;

    SegmentHandler* Handler() const { return mHandler; }
    const Content& GetContent() const { return mContent; }
    const QString& FilmGauge() const { return mFilmGauge; }
    int FrameRate() const { return mFrameRate; }
    const QList<Segment>& Segments() const { return mSegments; }
    void Append(const Segment& segment) { mSegments.append(segment); }

private:
    SegmentHandler* const mHandler;
    const std::weak_ptr<SegmentBunchCache> mCache;
    const Content mContent;
    const QString mFilmGauge;
    const int mFrameRate;
    QList<Segment> mSegments;
};

struct SegmentRequest {
    Content content;
    QList<QPointer<SegmentObserver>> observers;  // one entry; null for the handler's own refresh
};

// One peer's segment queries: the outstanding one and the waiting ones.
class SegmentPipe {
public:
    bool Push(const SegmentRequest& request);
    std::unique_ptr<SegmentRequest> Advance();
    const SegmentRequest* Current() const { return mCurrent.get(); }

private:
    std::deque<std::unique_ptr<SegmentRequest>> mQueue;
    std::unique_ptr<SegmentRequest> mCurrent;
};

// The frame rate in thousandths of a frame per second of a "FrameRate" text
// (rounded to three decimals; 0 for an empty or bad text).
int SegmentFrameRate(const QString& text);

}  // namespace cms
