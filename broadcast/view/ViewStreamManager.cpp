/*
 * Registers a channel's pools with the texture uploader and the two audio threads when its
 * consumers are first asked for, and keeps those consumers in a table under the channel's address.
 * The getters and SetListening go through Lookup, which calls AddNew when the entry is missing or
 * was made for another video pool. The chosen channel is kept both as an address and as a
 * registered consumer: the address survives a new registration, the consumer is replaced from the
 * new entry. After Shutdown no channel can be registered.
 */
#include "broadcast/view/ViewStreamManager.h"

#include "broadcast/view/AudioOutputThread.h"
#include "broadcast/view/AudioPeaksThread.h"
#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewChannelManager.h"
#include "broadcast/view/ViewClientInterface.h"
#include "broadcast/view/ViewStreamLog.h"

#include <QGLWidget>
#include <QOpenGLContext>

#include <mutex>

namespace bc {

namespace {

const char kModule[] = "ViewStreamManager";

}  // namespace

ViewStreamManager& ViewStreamManager::Instance()
{
    static ViewStreamManager manager;
    return manager;
}

ViewStreamManager::ViewStreamManager()
{
    mpHiddenWidget = std::make_unique<QGLWidget>();
    mpTextureUploader = std::make_unique<QemGui::TextureUploader>(2, mpHiddenWidget->context());
    mpAudioOutputThread = std::make_unique<AudioOutputThread>(2);
    mpAudioPeaksThread = std::make_unique<AudioPeaksThread>(2);
    // Set before Start, so the thread runs with these masks from the beginning. Bit n stands for
    // channel n: channel 2 (value 4) is in 0x5555 and goes left, channel 3 (value 8) is in 0xAAAA
    // and goes right.
    mpAudioOutputThread->SetMasks(LeftChannels, RightChannels);
    // Where the display draws planar pictures, MPEG pictures stay planar:
    // no BGRA conversion, a third of the bytes to upload.
    ViewChannelMedia::SetPlanarMpegVideo(mpTextureUploader->PlanarTextures());
    connect(&ViewChannelManager::Instance(), &ViewChannelManager::SignalRemoved, this,
            &ViewStreamManager::SlotRemoved);
    mpTextureUploader->Start();
    mpAudioOutputThread->Start();
    mpAudioPeaksThread->Start();
}

ViewStreamManager::~ViewStreamManager()
{
    Shutdown();
    mListening = LevelConsumer();
    mConsumers.clear();
}

void ViewStreamManager::Shutdown()
{
    // Each pointer is tested because a second call, such as the destructor's, finds them null. All
    // three relays are stopped before the first is deleted, and the widget goes last since the
    // uploader was built on its context.
    if (mpTextureUploader)
        mpTextureUploader->Stop();
    if (mpAudioOutputThread)
        mpAudioOutputThread->Stop();
    if (mpAudioPeaksThread)
        mpAudioPeaksThread->Stop();
    mpTextureUploader.reset();
    mpAudioOutputThread.reset();
    mpAudioPeaksThread.reset();
    mpHiddenWidget.reset();
}

// The entry is written only after the uploader and both audio threads have accepted the channel,
// so a failed call leaves the table as it was.
bool ViewStreamManager::AddNew(const ChannelPtr& channel)
{
    if (!mpTextureUploader || !mpAudioOutputThread || !mpAudioPeaksThread || !mpHiddenWidget) {
        VIEW_STREAM_LOG(QemCore::LogWarning, kModule, "bc::ViewStreamManager::AddNew", "AddNew() !Initialized()");
        return false;
    }
    if (!channel)
        return false;
    // The textures are made in the context current here; any context of the
    // sharing group serves, the hidden widget's when none is current. It is
    // the GUI thread's turn of GL work in the group meanwhile.
    std::lock_guard<std::recursive_mutex> turn(QemGui::TextureUploader::SharingGroupLock());
    // A context that is already current is left in place: makeCurrent and doneCurrent here would
    // take it away from the caller's remaining drawing.
    const bool contextWasCurrent = QOpenGLContext::currentContext() != nullptr;
    if (!contextWasCurrent)
        mpHiddenWidget->makeCurrent();
    const ViewClientInterface::VideoConsumer video = channel->GetVideoConsumer();
    const bool videoAdded = mpTextureUploader->AddInput(video);
    if (!contextWasCurrent)
        mpHiddenWidget->doneCurrent();
    if (!videoAdded) {
        VIEW_STREAM_LOG(QemCore::LogWarning, kModule, "bc::ViewStreamManager::AddNew",
                        "AddNew() AddVideoInput failed");
        return false;
    }
    const ViewClientInterface::AudioConsumer audio = channel->GetAudioConsumer();
    if (!mpAudioOutputThread->AddInput(audio) || !mpAudioPeaksThread->AddInput(channel->GetAudioConsumer())) {
        VIEW_STREAM_LOG(QemCore::LogWarning, kModule, "bc::ViewStreamManager::AddNew",
                        "AddNew() AddAudioInput failed");
        return false;
    }
    Consumers consumers;
    consumers.textures.append(mpTextureUploader->GetConsumer(video.GetPool()));
    consumers.audioOutput.append(mpAudioOutputThread->GetConsumer(audio.GetPool()));
    consumers.audioPeaks.append(mpAudioPeaksThread->GetConsumer(audio.GetPool()));
    // Without a pool this weak share is empty, BelongTo is false, and Lookup registers the channel
    // again once it has a client interface.
    consumers.videoPool = video.GetOwner();
    mConsumers.insert(channel->GetAddress(), consumers);
    // A listened channel registered again (its pools were replaced) stays
    // heard, now from its new pools.
    if (channel->GetAddress() == mListeningAddress)
        Listen(consumers);
    return true;
}

void ViewStreamManager::Listen(const Consumers& consumers)
{
    // Let go first, so that an entry without output consumers ends in silence rather than with the
    // former channel.
    mListening = LevelConsumer();
    if (consumers.audioOutput.isEmpty())
        return;
    mListening = consumers.audioOutput.first();
    mListening.Register();
}

bool ViewStreamManager::SetListening(const ChannelPtr& channel)
{
    mListening = LevelConsumer();
    mListeningAddress.clear();
    if (!channel)
        return true;
    // Set before Lookup, because AddNew compares it: a channel registered on the way is already
    // listened to when Lookup returns. The pool test below then skips a second Listen and calls it
    // for a channel whose entry existed.
    mListeningAddress = channel->GetAddress();
    const Consumers* consumers = Lookup(channel);
    if (!consumers) {
        VIEW_STREAM_LOG(QemCore::LogWarning, kModule, "bc::ViewStreamManager::SetListening",
                        "SetListening() AddNew( " + channel->GetAddress().toStdString() + " ) failed!");
        mListeningAddress.clear();
        return false;
    }
    if (!mListening.GetPool())
        Listen(*consumers);
    return true;
}

bool ViewStreamManager::IsListening(const ChannelPtr& channel) const
{
    return channel && !mListeningAddress.isEmpty() && channel->GetAddress() == mListeningAddress;
}

const ViewStreamManager::Consumers* ViewStreamManager::Lookup(const ChannelPtr& channel)
{
    if (!channel)
        return nullptr;
    auto it = mConsumers.constFind(channel->GetAddress());
    if (it != mConsumers.constEnd()) {
        // Consumers of other pools (none, before the channel had a client
        // interface) would show nothing of the channel.
        const std::shared_ptr<ViewClientInterface> current = channel->GetClientInterface();
        // With no client interface there are no newer pools to compare with, so the entry is kept
        // instead of registering on each request.
        if (!current || (current->GetMedia() && it->BelongTo(current->GetMedia()->GetVideoPool())))
            return &*it;
    }
    if (!AddNew(channel))
        return nullptr;
    it = mConsumers.constFind(channel->GetAddress());
    return it != mConsumers.constEnd() ? &*it : nullptr;
}

QList<ViewStreamManager::TextureConsumer> ViewStreamManager::GetTextureConsumers(const ChannelPtr& channel)
{
    const Consumers* consumers = Lookup(channel);
    if (!consumers) {
        VIEW_STREAM_LOG(QemCore::LogWarning, kModule, "bc::ViewStreamManager::GetTextureConsumers",
                        "GetTextureConsumers() AddNew( " + (channel ? channel->GetAddress() : QString()).toStdString() +
                            " ) failed!");
        return QList<TextureConsumer>();
    }
    // Returned by value, so the caller's list outlives a later change of the table.
    return consumers->textures;
}

QList<ViewStreamManager::LevelConsumer> ViewStreamManager::GetAudioPeakConsumers(const ChannelPtr& channel)
{
    const Consumers* consumers = Lookup(channel);
    if (!consumers) {
        VIEW_STREAM_LOG(QemCore::LogWarning, kModule, "bc::ViewStreamManager::GetAudioPeakConsumers",
                        "GetAudioPeakConsumers() AddNew( " +
                            (channel ? channel->GetAddress() : QString()).toStdString() + " ) failed!");
        return QList<LevelConsumer>();
    }
    return consumers->audioPeaks;
}

// Neither registers the channel nor compares pools, unlike Lookup.
const ViewStreamManager::Consumers* ViewStreamManager::Find(const QString& address) const
{
    auto it = mConsumers.constFind(address);
    return it != mConsumers.constEnd() ? &*it : nullptr;
}

void ViewStreamManager::SlotRemoved(std::shared_ptr<bc::ViewChannelInfo> channel)
{
    if (!channel)
        return;
    // Clearing the address matters too: left in place, it would make AddNew resume listening if a
    // channel with this address were registered later.
    if (channel->GetAddress() == mListeningAddress) {
        mListening = LevelConsumer();
        mListeningAddress.clear();
    }
    mConsumers.remove(channel->GetAddress());
}

}  // namespace bc
