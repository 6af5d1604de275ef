// bc::ViewStreamManager: the one object that wires the channels' decoded
// media to the display. It owns the viewer's three relays (the texture
// uploader, the audio output thread and the audio peaks thread) and a hidden
// GL widget whose context is the root of the viewer's GL sharing group: the
// uploader's context and the display share with it.
//
// For each channel it registers the channel's video and audio pools with the
// relays and keeps, under the channel's address, the consumers through which
// the channel's tile reads its textures and audio levels. A tile asks for its
// consumers; the first request registers the channel. A channel keeps its
// pools across client interfaces (its media), so a rebuild changes nothing
// here; a channel registered without pools (no client interface yet) is
// registered again once it has them; an entry belongs to the pools it was
// made for, by their ownership, not their address. The relays drop the inputs of pools
// that are gone (a removed channel), which gives their textures back.
//
// The channel heard is the one chosen for listening (SetListening, from a
// double click on its tile): the manager holds a registered consumer on the
// audio output thread's level pool of that channel, which makes the thread
// play it, and lets it go when another channel is chosen, the choice is
// cleared or the channel is removed. The thread mixes the even channels of
// the audio to the left and the odd ones to the right.
//
// GUI thread only; the relays are reached through their own thread-safe
// operations.
#pragma once

#include "broadcast/lib/preview/AudioPeaks.h"
#include "broadcast/view/TextureUploader.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

#include <memory>

class QGLWidget;

namespace bc {

class AudioOutputThread;
class AudioPeaksThread;
class ViewChannelInfo;
class ViewClientInterface;

class ViewStreamManager : public QObject {
    Q_OBJECT

public:
    using ChannelPtr = std::shared_ptr<ViewChannelInfo>;
    using TextureConsumer = QemGui::TextureUploader::Consumer;
    using LevelConsumer = QemCore::DataPoolConsumer<QemCore::AudioPeaksPool>;

    // The consumers of one channel: its textures, the audio output thread's
    // levels (unregistered; a registered copy makes the channel heard) and
    // the audio peaks thread's levels.
    struct Consumers {
        QList<TextureConsumer> textures;
        QList<LevelConsumer> audioOutput;
        QList<LevelConsumer> audioPeaks;
        // The channel's video pool the consumers belong to: a weak share,
        // which keeps the pool's ownership record, so that a pool made
        // later (also at a freed pool's address) is never taken for it.
        std::weak_ptr<QemCore::VideoBufferPool> videoPool;
        // Whether they belong to that pool (false once it is gone).
        bool BelongTo(const std::shared_ptr<QemCore::VideoBufferPool>& pool) const
        {
            return pool && !videoPool.expired() && !videoPool.owner_before(pool) && !pool.owner_before(videoPool);
        }
    };

    // The program's stream manager, made at the first call (after the
    // application object: it makes GL objects).
    static ViewStreamManager& Instance();

    // Makes the hidden GL widget, the uploader (2 textures per channel) and
    // the two audio threads (2 level entries per channel), follows the
    // channel manager's removals and starts the three relays.
    ViewStreamManager();
    // Shutdown, then the table.
    ~ViewStreamManager() override;

    // Registers the channel with the three relays and enters its consumers
    // into the table; false (logged) when a relay refuses it.
    bool AddNew(const ChannelPtr& channel);
    // The channel's consumers, registering it first when it is not in the
    // table (or its pools were replaced); an empty list (logged) when that
    // fails.
    QList<TextureConsumer> GetTextureConsumers(const ChannelPtr& channel);
    QList<LevelConsumer> GetAudioPeakConsumers(const ChannelPtr& channel);

    // Makes the channel the one heard (registering it with the relays when
    // needed) and lets the one heard before go; a null channel silences the
    // output. False (logged) when the channel cannot be registered; the
    // choice is then cleared.
    bool SetListening(const ChannelPtr& channel);
    // Whether the channel (by address) is the one chosen for listening.
    bool IsListening(const ChannelPtr& channel) const;
    QString GetListeningAddress() const { return mListeningAddress; }

    // The masks the audio output thread starts with: even channels to the
    // left, odd channels to the right.
    enum : std::uint32_t { LeftChannels = 0x5555, RightChannels = 0xAAAA };

    // Stops and deletes the relays, then the hidden widget; a second call
    // does nothing.
    void Shutdown();

    // The root of the sharing group, for the display; null after Shutdown.
    QGLWidget* GetShareWidget() const { return mpHiddenWidget.get(); }
    QemGui::TextureUploader* GetTextureUploader() const { return mpTextureUploader.get(); }
    AudioOutputThread* GetAudioOutputThread() const { return mpAudioOutputThread.get(); }
    AudioPeaksThread* GetAudioPeaksThread() const { return mpAudioPeaksThread.get(); }
    // The table entry of an address (null when there is none).
    const Consumers* Find(const QString& address) const;

public slots:
    // Drops the table entry of the channel's address.
    void SlotRemoved(std::shared_ptr<bc::ViewChannelInfo> channel);

private:
    // The entry of the channel, registering it when it is missing or was
    // made for other pools; null when that fails.
    const Consumers* Lookup(const ChannelPtr& channel);
    // Registers a listening consumer on the entry of the listened address.
    void Listen(const Consumers& consumers);

    std::unique_ptr<QGLWidget> mpHiddenWidget;
    std::unique_ptr<QemGui::TextureUploader> mpTextureUploader;
    std::unique_ptr<AudioOutputThread> mpAudioOutputThread;
    std::unique_ptr<AudioPeaksThread> mpAudioPeaksThread;
    QHash<QString, Consumers> mConsumers;
    QString mListeningAddress;
    LevelConsumer mListening;
};

}  // namespace bc
