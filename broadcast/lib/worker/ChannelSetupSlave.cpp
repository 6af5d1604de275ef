// Whether the channel may enter slave mode: with VDCP as remote protocol the
// clips the controller asks for go to the VDCP output folder, which must
// exist on the server and lie on a file system that records in real time.
#include "broadcast/lib/worker/ChannelSetupSlave.h"

#include "broadcast/lib/worker/BlockingContentRequest.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/content/ContentPort.h"

namespace bc {

namespace {

// Decides whether the channel may become a slave and, if not, which of these texts the user sees
// under the common caption. IsSlaveModePossible runs from cheap to costly: connection, protocol
// bits and configured path first, and only for a deep check a blocking request for the folder to
// the content system. Its answer is judged by the file system tests, which both read the folder's
// attribute through FileSystemOf.
const char* const kCaption = "Slave mode not activated";
const char* const kNoConnection = "No connection to server.";
const char* const kMissingPath =
    "OSTREL could not be put into SLAVE mode with VDCP as remote protocol because of missing output path.\n"
    "Please specify an output path on the page \"VDCP settings\" of the \"OSTREL Configuration\" dialog.";
const char* const kNoAnswer =
    "OSTREL could not be put into SLAVE mode with VDCP as remote protocol because the path is not valid or the "
    "Quildo connection is broken.\n"
    "Please ensure that at least Quildo 3.1.1.2 is installed on the OSTREL and is running.";
const char* const kUnsuitablePath =
    "OSTREL could not be put into SLAVE mode with VDCP as remote protocol because of output path is either AVID "
    "ISIS / Interplay or does not exist.\n"
    "Please specify a suitable output path on the page \"VDCP settings\" of the \"OSTREL Configuration\" dialog.";
const char* const kNotRealTime =
    "OSTREL could not be put into SLAVE mode with VDCP as remote protocol because of output path is not real time "
    "capable.\n"
    "Please specify a suitable output path on the page \"VDCP settings\" of the \"OSTREL Configuration\" dialog.";

// A null folder gives a null string, which equals no file system name, so the tests built on this
// need no null check of their own.
QString FileSystemOf(const cms::Content& folder)
{
    return folder.IsNull() ? QString() : folder.GetAttribute(QStringLiteral("FileSystem"));
}

cms::Content ServerPeer(const std::string& host)
{
    return ContentPort::Current().PeerOfHost(QString::fromUtf8(host.c_str()));
}

}  // namespace

bool IsSnfsFileSystem(const cms::Content& folder)
{
    return FileSystemOf(folder) == QLatin1String("SNFS");
}

bool IsRealTimeFileSystem(const cms::Content& folder)
{
    return IsSnfsFileSystem(folder) || FileSystemOf(folder) == QLatin1String("XFS");
}

QString ChannelSetup::GetServerPeerName() const
{
    return ContentPort::Current().PeerNameOf(QString::fromUtf8(mCtx.server.mHostAddress.c_str()));
}

// The message is written only on refusal. A deep check waits for the content system, which is why
// ResolveModeWord passes false on the channel thread; true after a quick check therefore does not
// say that the folder exists.
bool ChannelSetup::IsSlaveModePossible(Mode_t mode, QemCore::Message& message, bool deepCheck)
{
    const auto refuse = [&message](const char* text) {
        message = QemCore::Message(QemCore::Message::Warning, kCaption, text);
        return false;
    };
    if (!mCtx.omek.IsConnected())
        return refuse(kNoConnection);
    // Only VDCP without the Sony bit records into the output folder, so other protocols need
    // nothing but the connection.
    if (!(mode & ChannelMode::Vdcp) || (mode & ChannelMode::Sony))
        return true;
    const QString path = mCtx.settings.mVdcp.mOutputPath;
    if (path.isEmpty())
        return refuse(kMissingPath);
    if (!deepCheck)
        return true;

    // The folder check goes to the server's peer by its id: the request
    // addresses peers by id, not by their (lower-case) name.
    QString peerId;
    {
        // The inner scope releases the peer's lock before the blocking request below starts. If no
        // peer is found the id stays empty and the request is still made.
        const cms::Content peer = ServerPeer(mCtx.server.mHostAddress);
        cms::DataNodeLocker peerLock(peer.GetNode());
        if (peer.GetNode() && !peer.IsNull())
            peerId = peer->Info().id;
    }
    BlockingContentRequest request;
    // A false result means that no usable answer came; an error reported in an answer is handled
    // separately below.
    if (!request.CheckDir(path, peerId, 3000))
        return refuse(kNoAnswer);
    const cms::Content folder = request.GetContent();
    cms::DataNodeLocker folderLock(folder.GetNode());
    // An answer without error and with a real-time folder is the one way a deep check succeeds. An
    // error with a text is logged and refused here; an error without text, or a folder on another
    // file system, goes on to the tests below.
    if (!request.mError) {
        if (!folder.IsNull() && IsRealTimeFileSystem(folder))
            return true;
    } else if (!request.mErrorText.isEmpty()) {
        CLIENTCORE_LOG(3, 0,
                       QStringLiteral("IsSlaveModePossible() BlockingContentRequest error text (for path=\"%2\"): %1")
                           .arg(request.mErrorText, path)
                           .toUtf8()
                           .constData(),
                       "IsSlaveModePossible");
        return refuse(kUnsuitablePath);
    }
    // A real-time folder gets this far only when the request reported an error without a text, as
    // the case without error has already returned true.
    if (IsRealTimeFileSystem(folder))
        return refuse(kUnsuitablePath);
    // The placeholders are numbered, so the file system fills %1 although the path stands first in
    // the text.
    CLIENTCORE_LOG(3, 0,
                   QStringLiteral("IsSlaveModePossible() BlockingContentRequest path \"%2\" is not real time capable, FS: %1")
                       .arg(FileSystemOf(folder), path)
                       .toUtf8()
                       .constData(),
                   "IsSlaveModePossible");
    return refuse(kNotRealTime);
}

}  // namespace bc
