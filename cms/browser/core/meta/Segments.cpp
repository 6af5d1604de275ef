// Segments: the handler's per-peer queries, the parser of segment answers
// and the bunches it hands out.
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/tree/Log.h"
#include "cms/browser/core/tree/NodeTypes.h"

#include "qemcore/KeyKode.h"

namespace cms {

namespace {

const QString kSegmentCategory = QStringLiteral("segment");

std::uint32_t UnsignedAttribute(const QDomElement& element, const QString& name)
{
    bool ok = false;
    const uint value = element.attribute(name, QStringLiteral("0")).toUInt(&ok, 10);
    return ok ? value : 0;
}

QemCore::Timecode TimecodeOfFrames(std::int64_t frames, int rate)
{
    const int fps = (rate + 500) / 1000;
    if (fps <= 0)
        return QemCore::Timecode(rate, 0, frames, 0, 0, 0, 0, false, false);
    const std::int64_t seconds = frames / fps;
    return QemCore::Timecode(rate, 0, frames, int(seconds / 3600 % 24), int(seconds / 60 % 60), int(seconds % 60),
                             int(frames % fps), false, false);
}

// The nearest ancestor that is a root or carries flag 1 or 2: its key.
QString QueryKeyOf(const Content& content)
{
    for (DataNode* node = content.IsNull() ? nullptr : content->GetParentNode(); node;
         node = node->GetParentNode()) {
        DataNodeLocker lock(node);
        if (CategoryOf(node->Info().type) == NodeCategory::Root ||
            (node->Info().flags & (NodeFlag::Local | NodeFlag::Search)))
            return node->Info().id;
    }
    return QString();
}

}  // namespace

int SegmentFrameRate(const QString& text)
{
    bool ok = false;
    const double rate = text.toDouble(&ok);
    if (!ok || rate <= 0 || rate > 1000000)
        return 0;
    return static_cast<int>((rate + 0.0005) * 1000);
}

// --- Bunch --------------------------------------------------------------------

SegmentBunch::SegmentBunch(SegmentHandler* handler, std::weak_ptr<SegmentBunchCache> cache, const Content& content,
                           const QString& filmGauge, int frameRate)
    : mHandler(handler), mCache(std::move(cache)), mContent(content), mFilmGauge(filmGauge), mFrameRate(frameRate)
{
}

SegmentBunch::~SegmentBunch()
{
    // The handler's forgetting: its entry goes unless it names a newer
    // living bunch. A handler that is gone is not called.
    if (const std::shared_ptr<SegmentBunchCache> cache = mCache.lock()) {
        QMutexLocker lock(&cache->mutex);
        const auto it = cache->entries.find(mContent.GetNode());
        if (it != cache->entries.end()) {
            const std::shared_ptr<SegmentBunch> held = it->second.second.lock();
            if (!held || held.get() == this)
                cache->entries.erase(it);
        }
    }
}

// --- Pipe ---------------------------------------------------------------------

bool SegmentPipe::Push(const SegmentRequest& request)
{
    SegmentObserver* const observer = request.observers.isEmpty() ? nullptr : request.observers.first().data();
    auto firstOf = [](const SegmentRequest& r) {
        return r.observers.isEmpty() ? nullptr : r.observers.first().data();
    };
    if (mCurrent && mCurrent->content == request.content && firstOf(*mCurrent) == observer)
        return false;
    for (auto& queued : mQueue) {
        if (firstOf(*queued) != observer)
            continue;
        // The handler's own refreshes (no observer) stand for different
        // items: one replaces only a refresh of the same item.
        if (!observer && queued->content != request.content)
            continue;
        if (queued->observers.size() > 1)
            return false;
        *queued = request;
        return true;
    }
    mQueue.push_back(std::make_unique<SegmentRequest>(request));
    return true;
}

std::unique_ptr<SegmentRequest> SegmentPipe::Advance()
{
    std::unique_ptr<SegmentRequest> previous = std::move(mCurrent);
    if (!mQueue.empty()) {
        mCurrent = std::move(mQueue.front());
        mQueue.pop_front();
    }
    return previous;
}

// --- Handler ------------------------------------------------------------------

SegmentHandler::SegmentHandler(QObject* parent)
    : QObject(parent),
      mPeerOnline(ContentProvider::Instance().mPeerOnline.Connect(this, &SegmentHandler::OnPeerOnline)),
      mCache(std::make_shared<SegmentBunchCache>())
{
    connect(&ContentProvider::Instance(), &ContentProvider::UpdatedContent, this, &SegmentHandler::OnUpdatedContent);
}

SegmentHandler::~SegmentHandler()
{
    mPeerOnline.Disconnect();
    QMutexLocker lock(&mPipeMutex);
    qDeleteAll(mPipes);
    mPipes.clear();
}

void SegmentHandler::RequestSegmentBunch(const Content& content, SegmentObserver* observer)
{
    if (content.IsNull())
        return;
    const QString peerId = content.GetAttribute(QStringLiteral("PeerId"));
    SegmentRequest request;
    request.content = content;
    request.observers << QPointer<SegmentObserver>(observer);
    bool start = false;
    {
        QMutexLocker lock(&mPipeMutex);
        SegmentPipe*& pipe = mPipes[peerId];
        if (!pipe)
            pipe = new SegmentPipe;
        const bool idle = pipe->Current() == nullptr;
        start = pipe->Push(request) && idle;
    }
    if (start)
        Pump(peerId);
}

std::unique_ptr<SegmentRequest> SegmentHandler::Pump(const QString& peerId)
{
    QMutexLocker lock(&mPipeMutex);
    SegmentPipe* pipe = mPipes.value(peerId);
    if (!pipe) {
        Log::Write(QStringLiteral("SegmentHandler - Pump: No queue for peer with id=") + peerId, kSegmentCategory,
                   LogLevel::Warning);
        return nullptr;
    }
    std::unique_ptr<SegmentRequest> answered = pipe->Advance();
    // A request that cannot be sent would block the pipe for ever.
    while (pipe->Current() && !SendSegmentQuery(peerId, *pipe->Current())) {
        std::unique_ptr<SegmentRequest> dropped = pipe->Advance();
        (void)dropped;
    }
    return answered;
}

QDomDocument SegmentHandler::BuildSegmentQuery(const Content& content)
{
    QDomDocument document;
    if (content.IsNull())
        return document;
    QDomElement query = document.createElement(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("type"), QStringLiteral("segment"));
    document.appendChild(query);
    QDomElement object = document.createElement(QStringLiteral("object"));
    object.setAttribute(QStringLiteral("content"), content.GetFilePath());
    object.setAttribute(QStringLiteral("key"), QueryKeyOf(content));
    query.appendChild(object);
    return document;
}

bool SegmentHandler::SendSegmentQuery(const QString& peerId, const SegmentRequest& request)
{
    const QDomDocument document = BuildSegmentQuery(request.content);
    if (document.documentElement().isNull()) {
        Log::Write(QStringLiteral("SegmentHandler - SendSegmentQuery: request without content, not sent"),
                   kSegmentCategory, LogLevel::Warning);
        return false;
    }
    emit ContentProvider::Instance().SendQuery(peerId, document);
    return true;
}

void SegmentHandler::OnSegmentAnswer(const QString& peerId, const QDomElement& segment, const Content& target)
{
    HandleSegmentResult(peerId, segment, target);
}

void SegmentHandler::HandleSegmentResult(const QString& peerId, const QDomElement& segment, const Content& content)
{
    const std::unique_ptr<SegmentRequest> request = Pump(peerId);
    if (!request || content.IsNull() || request->content != content)
        return;
    const SegmentBunchPtr bunch = ParseSegmentBunch(segment, this, content);
    if (!bunch)
        return;
    {
        QMutexLocker lock(&mCache->mutex);
        mCache->entries[content.GetNode()] = {content, bunch};
    }
    emit UpdatedSegmentBunch(content, bunch);
}

SegmentBunchPtr SegmentHandler::ParseSegmentBunch(const QDomElement& segment, SegmentHandler* handler,
                                                  const Content& content)
{
    const QString tag = QStringLiteral("segment");
    if (segment.isNull() || segment.tagName() != tag)
        return SegmentBunchPtr();
    QString filmGauge;
    QString frameRateText;
    if (!content.IsNull()) {
        DataNodeLocker lock(content.GetNode());
        filmGauge = content->GetAttribute(QStringLiteral("FilmGauge"));
        frameRateText = content->GetAttribute(QStringLiteral("FrameRate"));
    }
    const int rate = SegmentFrameRate(frameRateText);
    std::weak_ptr<SegmentBunchCache> cache;
    if (handler)
        cache = handler->mCache;
    SegmentBunchPtr bunch = std::make_shared<SegmentBunch>(handler, cache, content, filmGauge, rate);
    const int gauge = QemCore::KeyKodeFilmFormat(filmGauge);
    for (QDomElement e = segment; !e.isNull(); e = e.nextSiblingElement(tag)) {
        Segment s;
        s.frameStart = UnsignedAttribute(e, QStringLiteral("framestart"));
        s.frameEnd = UnsignedAttribute(e, QStringLiteral("frameend"));
        const QString tcStart = e.attribute(QStringLiteral("tcstart"));
        const QString kcStart = e.attribute(QStringLiteral("kcstart"));
        s.timecodeEndEqualsStart = e.attribute(QStringLiteral("tcend"), QStringLiteral("x")) == tcStart;
        s.keycodeEndEqualsStart = e.attribute(QStringLiteral("kcend"), QStringLiteral("x")) == kcStart;
        if (rate > 0) {
            const std::int64_t frames =
                QemCore::TimecodeStringToFrames(tcStart.rightJustified(8, QLatin1Char('0')), rate, false, 0, 0,
                                                0, 0, false, true);
            if (frames >= 0) {
                s.hasTimecode = true;
                s.timecode = TimecodeOfFrames(frames, rate);
            }
        }
        QString part1, part2;
        int number = 0, count = 0, offset = 0;
        if (QemCore::ParseKeyKode(kcStart, part1, part2, number, count, offset)) {
            s.hasKeycode = true;
            s.keycodePart1 = part1;
            s.keycodePart2 = part2;
            s.keycodePart3 = QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
            s.keycodeCount = count;
            s.keycodeOffset = offset;
            s.filmGaugeCode = gauge;
            s.keycodeFrame = count * (gauge == 3 ? 20 : 16) + offset;
        }
        bunch->Append(s);
    }
    return bunch;
}

void SegmentHandler::OnUpdatedContent(const Content& content)
{
    if (content.IsNull() || CategoryOf(content->GetType()) != NodeCategory::Content)
        return;
    SegmentBunchPtr held;
    {
        QMutexLocker lock(&mCache->mutex);
        const auto it = mCache->entries.find(content.GetNode());
        if (it == mCache->entries.end())
            return;
        held = it->second.second.lock();
        mCache->entries.erase(it);
    }
    if (held) {
        held.reset();  // released outside the cache lock (its destructor takes it)
        RequestSegmentBunch(content, nullptr);
    }
}

void SegmentHandler::OnPeerOnline(const Content& peer)
{
    if (peer.IsNull())
        return;
    QString id, name;
    {
        DataNodeLocker lock(peer.GetNode());
        id = peer->Info().id;
        name = peer->Info().name.toLower();
    }
    QMutexLocker lock(&mPipeMutex);
    SegmentPipe* pipe = mPipes.value(id);
    if (!pipe || !pipe->Current())
        return;
    Log::Write(QStringLiteral("SegmentHandler - OnPeerChangedOnline: Segment pipe for peer=\"") + name +
                   QStringLiteral("\" is running again..."),
               kSegmentCategory, LogLevel::Hint);
    SendSegmentQuery(id, *pipe->Current());
}

SegmentObserver::SegmentObserver(QObject* parent) : QObject(parent) {}

}  // namespace cms
