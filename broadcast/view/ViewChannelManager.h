// bc::ViewChannelManager: the one owner of the list of channels the viewer
// shows, at most 32.
//
// At start-up and on every preset change it rebuilds the list from the
// preset: in "customized" mode the preset's own addresses, in "auto" mode
// the channel services that discovery has found (up to the preset's limit).
// The main window adds and removes single channels. Every change is
// announced with the channel's shared pointer (SignalAdded, SignalRemoved),
// which the display and the stream manager follow.
//
// A channel whose worker thread still has work in hand (a build or a
// channel-state request) is kept in the trash after removal and dropped
// once the work is done, so that no worker thread is joined on the GUI
// thread.
//
// GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace bc {

class ViewChannelInfo;

class ViewChannelManager : public QObject {
    Q_OBJECT

public:
    using ChannelPtr = std::shared_ptr<ViewChannelInfo>;
    // Shows the refusal of a channel beyond the limit (title, text).
    using LimitMessage = std::function<void(const QString& title, const QString& text)>;

    enum { MaxChannels = 32, StartUpDelayMs = 500, TrashRetryMs = 10000 };

    // The program's manager, made at the first call.
    static ViewChannelManager& Instance();

    // Empty lists; 500 ms later the start-up step runs once.
    explicit ViewChannelManager(QObject* parent = nullptr);
    ~ViewChannelManager() override;

    // Adds and starts a channel for an engine address; false for an empty
    // address, a 33rd channel (with a message) or an address already shown.
    bool Add(const QString& address);
    // Takes the channel out of the list (the trash keeps it while it is
    // busy); SignalRemoved in any case; true when it was in the list.
    bool Remove(ChannelPtr channel);
    // Stops and removes every channel.
    void RemoveAll();

    // The addresses of the channels, in list order.
    QStringList GetChannelAddresses() const;
    const QList<ChannelPtr>& GetChannels() const { return mChannels; }
    const QList<ChannelPtr>& GetTrash() const { return mTrash; }

    // Replaces the message box that refuses a channel beyond the limit.
    void SetLimitMessage(LimitMessage message) { mLimitMessage = std::move(message); }

signals:
    void SignalRemoved(std::shared_ptr<bc::ViewChannelInfo> channel);
    void SignalAdded(std::shared_ptr<bc::ViewChannelInfo> channel);

public slots:
    // Rebuilds the channel list from the current preset.
    void SlotReset();

private slots:
    void SlotStartUp();
    void SlotEmptyChannelInfoTrash();

private:
    void ShowLimitMessage();
    void PutIntoTrash(const ChannelPtr& channel);

    QList<ChannelPtr> mChannels;
    QList<ChannelPtr> mTrash;
    QTimer mTrashTimer;
    LimitMessage mLimitMessage;
};

}  // namespace bc

Q_DECLARE_METATYPE(std::shared_ptr<bc::ViewChannelInfo>)
