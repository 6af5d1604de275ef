// bc::ChannelNotices: what a channel worker tells its client, as one set of
// signals. The worker is one (bc::ClientCore derives from it), and its
// areas emit through the context's (ChannelContext::notices), so that every
// notice leaves the worker through these signals and nothing relays them
// on the way. The client connects to them (ChannelCommands.h lists each
// notice with the client's target); a context built without a worker (an
// area's test) holds a set of its own that the test listens to.
//
// The notices of the lists, then the ones written out: the audio levels the
// client turns into its peaks record, a figure of the tick, and the
// overloaded record notices, which tell of a change of state. Whether a
// notice publishes the channel's snapshot first is a property of the
// notice: the list it stands in (ChannelCommands.h), or for those written
// out, what their declarations say.
#pragma once

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/values/ProxySettings.h"
#include "broadcast/lib/worker/ChannelCommands.h"
#include "qemcore/Message.h"

#include <QDomElement>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <map>
#include <string>

namespace bc {

class ChannelNotices : public QObject {
    Q_OBJECT

public:
    explicit ChannelNotices(QObject* parent = nullptr) : QObject(parent) {}
    ~ChannelNotices() override;

    // A message to the user (SigMessage): its type, caption and text, in
    // the dialog's standard form.
    void Message(int type, const QString& caption, const QString& text);
    // Connects publish to every notice that tells of a change of state,
    // directly (it runs where the notice is emitted, inside the emit).
    // Connected before anything else connects to the notices, it runs
    // before every other receiver; context ends the connections when it
    // goes.
    void ConnectToStateNotices(const QObject* context, const std::function<void()>& publish);

signals:
    BC_CHANNEL_NOTICES(BC_WORKER_NOTICE)
    // A figure of the tick.
    void SigAudioPeaks(QVector<double> levels);
    // Notices of a change of state.
    void SigRecordFinished();
    void SigRecordFinished(bc::ClipParameter clip);
    void SigDropsDuringRecordOccured(QVector<int> drops);
    void SigDropsDuringRecordOccured(bc::ClipParameter clip);
};

}  // namespace bc
