// The network preview loader: one query per peer at a time, answers matched
// to the peer's waiting request, pictures inflated from Base64 zlib text.
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/previews/PreviewBuffers.h"
#include "cms/browser/core/previews/Previews.h"
#include "cms/browser/core/tree/Log.h"
#include "cms/browser/core/tree/NodeTypes.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace cms {

namespace {

const QString kNetworkCategory = QStringLiteral("preview");

void NetworkWarn(const QString& text)
{
    Log::Write(text, kNetworkCategory, LogLevel::Warning);
}

// Inflates an RFC 1950 stream into block, at most total bytes. The block
// grows with what the stream gives, from a first step sized by the
// compressed bytes and doubling after that, so that a picture size announced
// by a peer takes memory only as far as the data fills it. The count of
// bytes produced, or -1 when the stream cannot be opened.
long long InflateGrowing(const QByteArray& data, PreviewBufferData& block, std::uint32_t total)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit(&stream) != Z_OK)
        return -1;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    // For 10000 compressed bytes the first step is 65536. A 1920 x 1080 picture (8294400 bytes)
    // then takes seven enlargements, the last one cut from 8388608 to the total.
    const std::uint64_t first = std::max<std::uint64_t>(64 * 1024, std::uint64_t(data.size()) * 4);
    std::uint32_t produced = 0;
    try {
        block.Resize(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, first)), true, true);
        for (;;) {
            // Computed anew on each pass, since Resize may have moved the block.
            stream.next_out = block.Pixels() + produced;
            stream.avail_out = block.Size() - produced;
            const int status = inflate(&stream, Z_NO_FLUSH);
            // Counts from the start of the block, not from this pass, because avail_out was set to
            // the space behind the bytes already there.
            produced = block.Size() - stream.avail_out;
            if (status != Z_OK || produced == total)
                break;  // end of stream, broken data, no further progress, or full
            // With space left the loop simply calls inflate again; when the input is used up that
            // call reports no progress and ends the loop.
            if (stream.avail_out == 0)
                block.Resize(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::uint64_t(produced) * 2)),
                             true, true);
        }
    } catch (...) {
        // Resize can throw std::bad_alloc, and zlib's own state has to be released before the
        // exception goes on.
        inflateEnd(&stream);
        throw;
    }
    inflateEnd(&stream);
    return produced;
}

}  // namespace

PreviewNetworkLoader::PreviewNetworkLoader(PreviewNetworkLoadManager* manager)
    : mManager(manager),
      mPeerOnline(ContentProvider::Instance().mPeerOnline.Connect(this, &PreviewNetworkLoader::OnPeerChangedOnline))
{
}

PreviewNetworkLoader::~PreviewNetworkLoader()
{
    // Disconnected before the pipes are deleted, because OnPeerChangedOnline looks them up.
    mPeerOnline.Disconnect();
    QMutexLocker lock(&mMutex);
    qDeleteAll(mPipes);
    mPipes.clear();
}

void PreviewNetworkLoader::Enqueue(const PreviewRequest& request)
{
    bool start = false;
    {
        QMutexLocker lock(&mMutex);
        // A reference into the map: operator[] inserts a null pointer for a new peer, and the
        // assignment below fills that slot.
        PreviewPipe*& pipe = mPipes[request.peerId];
        if (!pipe)
            pipe = new PreviewPipe;
        // Only a request that meets an idle pipe starts the sending. Later ones wait in the pipe
        // until an answer makes Pump move on.
        const bool idle = pipe->Current() == nullptr;
        start = pipe->Push(request) && idle;
    }
    // Outside the block above, because Pump locks mMutex itself.
    if (start)
        Pump(request.peerId);
}

// Moves the peer's pipe one step: takes off the request that was waiting for an answer, sends the
// query for the next one and returns the former. Enqueue uses it to get an idle pipe going and
// ignores the result; the two answer handlers need the result to know what the answer belongs to.
std::unique_ptr<PreviewRequest> PreviewNetworkLoader::Pump(const QString& peerId)
{
    QMutexLocker lock(&mMutex);
    PreviewPipe* pipe = mPipes.value(peerId);
    if (!pipe) {
        NetworkWarn(QStringLiteral("PreviewNetworkLoader - Pump: No queue for peer with id=") + peerId);
        return nullptr;
    }
    std::unique_ptr<PreviewRequest> answered = pipe->Advance();
    // A request that cannot be sent would block the pipe for ever: it is
    // dropped and the next one goes out.
    while (pipe->Current() && !SendPreviewQuery(*pipe->Current())) {
        pipe->TakeCurrent();
        pipe->Advance();
    }
    return answered;
}

QDomDocument PreviewNetworkLoader::BuildPreviewQuery(const PreviewRequest& request)
{
    QDomDocument document;
    std::uint32_t flags = 0;
    QString uid;
    if (!request.content.IsNull()) {
        // Flags and uid are copied out under the node's lock, and the document is built after it
        // is released. Pump gets here with mMutex held, so the order is mMutex first, then the
        // node.
        DataNodeLocker lock(request.content.GetNode());
        flags = request.content->Info().flags;
        uid = request.content->GetAttribute(QStringLiteral("uid"));
    }
    QDomElement query = document.createElement(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("type"), QStringLiteral("preview"));
    document.appendChild(query);
    QDomElement item;
    // The flag selects the form of the query: an archaic item is named by its uid, any other by
    // its path. A request without content has flags 0 and so goes by path.
    if (flags & NodeFlag::Archaic) {
        item = document.createElement(QStringLiteral("preview"));
        item.setAttribute(QStringLiteral("uid"), uid);
    } else {
        item = document.createElement(QStringLiteral("object"));
        item.setAttribute(QStringLiteral("content"), request.path);
    }
    item.setAttribute(QStringLiteral("framenr"), QString::number(request.frameNumber));
    if (!(flags & NodeFlag::Archaic))
        item.setAttribute(QStringLiteral("thumbnail"), request.thumbnail ? QStringLiteral("1") : QStringLiteral("0"));
    item.setAttribute(QStringLiteral("x"), QString::number(request.width));
    item.setAttribute(QStringLiteral("y"), QString::number(request.height));
    item.setAttribute(QStringLiteral("key"), QString());
    query.appendChild(item);
    return document;
}

bool PreviewNetworkLoader::SendPreviewQuery(const PreviewRequest& request)
{
    const QDomDocument document = BuildPreviewQuery(request);
    if (document.isNull() || document.documentElement().isNull()) {
        NetworkWarn(QStringLiteral("PreviewNetworkLoader - SendPreviewQuery: query could not be built, not sent (path=") +
                    request.path + QLatin1Char(')'));
        return false;
    }
    // Pump and OnPeerChangedOnline call this with mMutex held, so a directly connected slot runs
    // under that lock.
    emit ContentProvider::Instance().SendQuery(request.peerId, document);
    return true;
}

void PreviewNetworkLoader::HandleNetworkResult(const QString& peerId, const QDomDocument& answer)
{
    const QDomElement result = answer.firstChildElement(QStringLiteral("result"));
    const QDomElement preview = result.firstChildElement(QStringLiteral("preview"));
    if (preview.isNull()) {
        NetworkWarn(QStringLiteral("PreviewNetworkLoader - HandleNetworkResult: invalid message format..."));
        return;
    }
    // The next query goes out before this answer is checked and decoded, so the peer can work
    // while the picture is inflated.
    std::unique_ptr<PreviewRequest> request = Pump(peerId);
    if (!request) {
        NetworkWarn(QStringLiteral("PreviewNetworkLoader - HandleNetworkResult: Pump doesn't return a valid request to "
                            "dispatch."));
        return;
    }
    // The answer names its item in two parts, the parent's path followed by the object's id.
    // Together they must equal the path that was asked for.
    const QString path =
        result.firstChildElement(QStringLiteral("parent"))
            .attribute(QStringLiteral("path"), QStringLiteral("\\!bad_path!\\")) +
        result.firstChildElement(QStringLiteral("object")).attribute(QStringLiteral("id"));
    bool ok = false;
    int frame = preview.attribute(QStringLiteral("framenr"), QStringLiteral("-1")).toInt(&ok);
    // toInt gives 0 on failure, which could pass for a real frame number; -1 cannot be confused
    // with one.
    if (!ok)
        frame = -1;
    if (request->path != path) {
        NetworkWarn(QStringLiteral("PreviewNetworkLoader - HandleNetworkResult: network message doesn't match the waiting "
                            "request."));
        return;
    }
    // The frame number in the answer replaces the requested one, so the result is posted under the
    // frame the peer says it sent.
    request->frameNumber = frame;
    Dispatch(request, preview);
}

void PreviewNetworkLoader::HandleArchaicNetworkResult(const QString& peerId, const QDomDocument& answer)
{
    const QDomElement result = answer.firstChildElement(QStringLiteral("result"));
    const QDomElement preview = result.firstChildElement(QStringLiteral("preview"));
    if (preview.isNull()) {
        NetworkWarn(QStringLiteral("PreviewNetworkLoader - HandleArchaicNetworkResult: invalid message format..."));
        return;
    }
    std::unique_ptr<PreviewRequest> request = Pump(peerId);
    if (!request) {
        NetworkWarn(QStringLiteral("PreviewNetworkLoader - HandleArchaicNetworkResult: Pump doesn't return a valid request "
                            "to dispatch."));
        return;
    }
    const QString uid = preview.attribute(QStringLiteral("uid"), QStringLiteral("<invalid>"));
    bool ok = false;
    int frame = preview.attribute(QStringLiteral("framenr"), QStringLiteral("-1")).toInt(&ok);
    if (!ok)
        frame = -1;
    QString key;
    if (!request->content.IsNull()) {
        // The id is copied under the node's lock and compared after it is released.
        DataNodeLocker lock(request->content.GetNode());
        key = request->content->Info().id;
    }
    // Unlike HandleNetworkResult, this insists on the requested frame number.
    if (request->content.IsNull() || uid != key || frame != request->frameNumber) {
        NetworkWarn(QStringLiteral("PreviewNetworkLoader - HandleArchaicNetworkResult: network message doesn't match the "
                            "waiting request."));
        return;
    }
    // The answer ends here without a picture, but Pump has already sent the next query, so the
    // peer's pipe keeps moving.
    Log::Write(QStringLiteral("PreviewNetworkLoader - ArchaicDispatch: 1.1 preview dispatching is not supported in "
                              "gui-less quildo core!"),
               kNetworkCategory, LogLevel::Hint);
}

// Returns the picture, a 0 x 0 view when the data is not Base64 or too short, or null when zlib
// cannot be started. Sides that DataSizeFor refuses leave as std::logic_error, which Dispatch
// catches.
std::unique_ptr<PreviewBufferView> PreviewNetworkLoader::DecodePreview(const QDomElement& preview)
{
    bool ok = false;
    int width = preview.attribute(QStringLiteral("x"), QStringLiteral("0")).toInt(&ok);
    if (!ok)
        width = 0;
    int height = preview.attribute(QStringLiteral("y"), QStringLiteral("0")).toInt(&ok);
    if (!ok)
        height = 0;
    // The sides are checked now; the pixels are had only as the data gives them.
    const std::uint32_t total = PreviewBufferView_RGBA8::DataSizeFor(width, height);
    // Zero bytes means both sides are 0, as a single zero side has already thrown.
    if (total == 0)
        return std::make_unique<PreviewBufferView_RGBA8>(0, 0);

    // Line breaks and blanks that a peer may put into long Base64 text are
    // dropped; anything else outside the alphabet makes the text invalid.
    QByteArray text = preview.text().toLatin1();
    const auto isBlank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    if (std::any_of(text.cbegin(), text.cend(), isBlank))
        text.truncate(int(std::remove_if(text.begin(), text.end(), isBlank) - text.begin()));
    // Without the abort option Qt would skip characters outside the alphabet and decode the rest
    // into shifted bytes.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    QExplicitlySharedDataPointer<PreviewBufferData> block(new PreviewBufferData(0));
    // Stands for text that could not be decoded. It differs from InflateGrowing's -1, and being
    // below any total it ends in the empty picture further down.
    long long produced = -2;
    if (decoded)
        produced = InflateGrowing(*decoded, *block, total);
    if (produced == -1) {
        NetworkWarn(QStringLiteral("PreviewNetworkLoader - Dispatch: IOCompressor open() failed."));
        return nullptr;
    }
    // 100 x 50 needs 20000 bytes; a stream that ends or breaks at 19999 gives the empty picture,
    // not a partly filled one.
    if (produced < static_cast<long long>(total)) {
        if (produced == -2)
            NetworkWarn(QStringLiteral("PreviewNetworkLoader - Dispatch: picture text is not Base64."));
        NetworkWarn(QStringLiteral("PreviewNetworkLoader - Dispatch: wrong size -> set to no data (w=0,h=0)"));
        return std::make_unique<PreviewBufferView_RGBA8>(0, 0);
    }
    // The view adds its own reference to the block, and the local pointer drops its reference on
    // return. The view is then the sole owner and can resize without a copy.
    return std::make_unique<PreviewBufferView_RGBA8>(block.data(), width, height);
}

void PreviewNetworkLoader::Dispatch(std::unique_ptr<PreviewRequest>& request, const QDomElement& preview)
{
    std::unique_ptr<PreviewBufferView> view;
    try {
        view = DecodePreview(preview);
    } catch (const std::exception& e) {
        // Catches refused sides as well as std::bad_alloc from a growing block. The request is
        // then given up without a result.
        NetworkWarn(QStringLiteral("PreviewNetworkLoader - Dispatch: bufferview exception: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (view)
        mManager->PostResult(request, view);
}

// Sends the peer's waiting query once more. A pipe moves on only with an answer, so a query that
// was lost while the peer was away would hold up the requests behind it.
void PreviewNetworkLoader::OnPeerChangedOnline(const Content& peer)
{
    if (peer.IsNull())
        return;
    QString id;
    QString name;
    {
        // This lock must be released before mMutex is taken: Pump locks the other way round,
        // mMutex and then a node, and holding both here could deadlock.
        DataNodeLocker lock(peer.GetNode());
        id = peer->Info().id;
        name = peer->Info().name.toLower();
    }
    QMutexLocker lock(&mMutex);
    PreviewPipe* pipe = mPipes.value(id);
    if (!pipe || !pipe->Current())
        return;
    Log::Write(QStringLiteral("PreviewNetworkLoader - OnPeerChangedOnline: Preview pipe for peer=\"") + name +
                   QStringLiteral("\" is running again..."),
               kNetworkCategory, LogLevel::Hint);
    // The pipe is not advanced, so the same request stays current and the coming answer is matched
    // to it.
    SendPreviewQuery(*pipe->Current());
}

}  // namespace cms
