// Markers: the marker records and bunches read from marker answers, the
// delegate that sends marker queries, and the controller that keeps the
// markers of one content.
#include "cms/browser/core/meta/Markers.h"

#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/tree/ContentFilter.h"
#include "cms/browser/core/tree/Log.h"
#include "cms/browser/core/tree/NodeTypes.h"

namespace cms {

namespace {

void WriteMarkerLog(const QString& text, LogLevel level)
{
    Log::Write(text, QStringLiteral("marker"), level);
}

unsigned ReadUnsigned(const QDomElement& element, const char* name)
{
    bool ok = false;
    // A missing attribute yields an empty string, which fails to parse like "-1", "12.5" or a
    // number too large for unsigned, so callers can't tell these from a real "0".
    const unsigned value = element.attribute(QLatin1String(name)).toUInt(&ok, 10);
    return ok ? value : 0u;
}

}  // namespace

Marker::Marker(const QString& uuid, unsigned position, bool editable)
    : mUuid(uuid), mPosition(position), mIn(position), mOut(position + 1u), mEditable(editable)
{
}

Marker::~Marker() = default;
TakeMarker::~TakeMarker() = default;

std::shared_ptr<TakeMarker> TakeMarker::FromElement(const QDomElement& element, bool editable)
{
    if (element.isNull())
        return nullptr;
    auto marker = std::make_shared<TakeMarker>(element.attribute(QStringLiteral("uuid")),
                                               ReadUnsigned(element, "pos"), editable);
    // Both setters run even when the attributes are missing, so the constructor's defaults don't
    // survive: an element with pos "10" and no in or out ends up with 0 and 0, not 10 and 11.
    marker->SetIn(ReadUnsigned(element, "in"));
    marker->SetOut(ReadUnsigned(element, "out"));
    Meta meta;
    // Only direct "meta" children count, and a repeated name keeps the last value.
    for (QDomElement m = element.firstChildElement(QStringLiteral("meta")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("meta")))
        meta.insert(m.attribute(QStringLiteral("name")), m.attribute(QStringLiteral("value")));
    marker->SetMeta(meta);
    return marker;
}

std::shared_ptr<Marker> BuildMarker(const QDomElement& element, bool editable)
{
    return TakeMarker::FromElement(element, editable);
}

// Skips null, so a parse result can be passed in unchecked. The map sorts by position, so readers
// iterate in ascending frame order whatever order the answer had.
void MarkerBunch::Insert(const std::shared_ptr<Marker>& marker)
{
    if (marker)
        mMarkers.insert(marker->GetPosition(), marker);
}

std::shared_ptr<MarkerBunch> MarkerBunch::FromElement(const QDomElement& answer, const Content& content)
{
    // Any value but "1", such as "true", leaves the bunch read-only, and the one flag is passed on
    // to each of its markers.
    const bool editable = !answer.isNull() && answer.attribute(QStringLiteral("editable")) == QLatin1String("1");
    auto bunch = std::make_shared<MarkerBunch>(content, editable);
    // Null DOM elements yield null children, so an answer without an "object" skips the loop and
    // gives an empty bunch, not a null pointer.
    const QDomElement object = answer.firstChildElement(QStringLiteral("object"));
    for (QDomElement m = object.firstChildElement(QStringLiteral("marker")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("marker")))
        bunch->Insert(TakeMarker::FromElement(m, editable));
    return bunch;
}

// --- Delegate -------------------------------------------------------------------

MarkerDelegate::MarkerDelegate(QObject* parent) : QObject(parent) {}

void MarkerDelegate::Query(const Content& content, const QString& key)
{
    const std::uint32_t category = CategoryOf(content->GetType());
    if (content.IsNull() || (category != NodeCategory::Content && category != NodeCategory::Folder)) {
        WriteMarkerLog(QStringLiteral("MarkerDelegate::Query(): invalid content object!"), LogLevel::Hint);
        return;
    }
    ContentFilter roots;
    roots.AddType(0x01FFFFFF);
    const Content root = content.GetParent(roots, ContentFilter::AcceptNone);
    QString rootKey;
    if (!root.IsNull()) {
        // This lock ends with the block, before the content's own node is locked below, so the two
        // are not held together here.
        DataNodeLocker lock(root.GetNode());
        rootKey = root->Info().id;
    }
    QString peerId;
    {
        DataNodeLocker lock(content.GetNode());
        peerId = content->GetAttribute(QStringLiteral("PeerId"));
    }
    // With root id "7" and key "42" the query carries "7 --///-- 42"; without a root it starts at
    // the separator. MarkerController::OnReceived compares against the bare key, so the prefix
    // must be gone by then. Both locks are released before this call, which emits a signal.
    QueryRaw(peerId, content.GetFilePath(), rootKey + QStringLiteral(" --///-- ") + key);
}

void MarkerDelegate::QueryRaw(const QString& peerId, const QString& path, const QString& key)
{
    // Nothing is sent without a peer, so the caller gets no answer and only the log tells.
    if (peerId.isEmpty()) {
        WriteMarkerLog(QStringLiteral("MarkerDelegate::Query(): invalid peer id!"), LogLevel::Hint);
        return;
    }
    QDomDocument document;
    QDomElement query = document.createElement(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("type"), QStringLiteral("marker"));
    query.setAttribute(QStringLiteral("key"), key);
    document.appendChild(query);
    QDomElement object = document.createElement(QStringLiteral("object"));
    // The trailing slash alone decides: "/a/b/" is sent as a folder, "/a/b" as a content.
    object.setAttribute(path.endsWith(QLatin1Char('/')) ? QStringLiteral("folder") : QStringLiteral("content"), path);
    query.appendChild(object);
    emit ContentProvider::Instance().SendQuery(peerId, document);
}

// --- Controller -----------------------------------------------------------------

MarkerController::MarkerController(QObject* parent)
    : QObject(parent), mKey(QString::number(reinterpret_cast<quintptr>(this)))
{
    // Connects early if a system already runs; otherwise SetContent tries again.
    ConnectedDelegate();
}

MarkerDelegate* MarkerController::ConnectedDelegate()
{
    // The delegate belongs to the started content system (a controller never
    // starts it); a system started later brings a new one.
    SystemParts* sys = CorePort::Get().StartedSystem();
    MarkerDelegate* delegate = sys ? sys->GetMarkerDelegate() : nullptr;
    if (!delegate)
        return nullptr;
    // Connecting only when the delegate changes keeps each answer from arriving twice. The
    // QPointer turns null once the old delegate is destroyed, and Qt has then dropped its
    // connections itself.
    if (delegate != mDelegate.data()) {
        if (mDelegate)
            disconnect(mDelegate.data(), nullptr, this, nullptr);
        mDelegate = delegate;
        connect(delegate, &MarkerDelegate::SigReceived, this, &MarkerController::OnReceived);
    }
    return delegate;
}

MarkerBunchPtr MarkerController::SetContent(const Content& content)
{
    // Listeners are told first, so GetMarkers still returns the old bunch during the callback.
    // They must not add or remove listeners there, as the loop walks the live set.
    for (MarkerListener* listener : qAsConst(mListeners))
        listener->OnMarkersCleared();
    mMarkers = std::make_shared<MarkerBunch>(content, false);
    // Set before the query goes out, because OnReceived drops answers for any other content.
    mContent = content;
    if (!content.IsNull())
        if (MarkerDelegate* delegate = ConnectedDelegate())
            delegate->Query(content, mKey);
    return mMarkers;
}

void MarkerController::OnReceived(const QString&, const QString&, const QString& rCustomKey,
                                  const cms::Content& rContent, const QDomElement& rResult)
{
    // Controllers share the delegate and see each other's answers. The key, this object's address
    // as a decimal string, picks out its own, and the content check drops late answers for a
    // content it has since left.
    if (mContent.IsNull() || rContent != mContent || rCustomKey != mKey)
        return;
    // Replaces the bunch instead of filling it, so a pointer taken earlier keeps the old markers;
    // listeners get the new one.
    mMarkers = MarkerBunch::FromElement(rResult, mContent);
    for (MarkerListener* listener : qAsConst(mListeners))
        listener->OnMarkersReceived(mMarkers);
}

}  // namespace cms
