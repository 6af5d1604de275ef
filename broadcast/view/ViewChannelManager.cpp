/*
 * Rebuilds go through SlotReset, which empties the list with RemoveAll and refills it through Add,
 * so the size limit and the duplicate test hold for preset and discovered addresses alike. A
 * removed channel that is still busy moves to mTrash, which a single-shot timer looks through
 * until nothing is left. Receivers of the signals and the limit message can run other code in the
 * middle of a method, so the loops that emit or show something walk copies.
 */
#include "broadcast/view/ViewChannelManager.h"

#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "gui/Messagebox.h"
#include "qemwsdd/libclientmodel/ConnectionController.h"
#include "qemwsdd/libclientmodel/ConnectionModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>

#include <algorithm>

namespace bc {

namespace {

// Overrides the mouse cursor for the object's lifetime, where there is a
// cursor at all (a GUI application).
class OverrideCursor {
public:
    // The cast gives null for a plain QCoreApplication or no application at all, and both cursor
    // calls are then skipped. The answer is kept so that each set is matched by exactly one
    // restore; Qt stacks override cursors.
    explicit OverrideCursor(Qt::CursorShape shape) : mActive(qobject_cast<QApplication*>(QCoreApplication::instance()))
    {
        if (mActive)
            QApplication::setOverrideCursor(QCursor(shape));
    }
    ~OverrideCursor()
    {
        if (mActive)
            QApplication::restoreOverrideCursor();
    }
    // A copy would restore twice and pop an override that belongs to someone else.
    OverrideCursor(const OverrideCursor&) = delete;
    OverrideCursor& operator=(const OverrideCursor&) = delete;

private:
    const bool mActive;
};

void ShowInformationBox(const QString& title, const QString& text)
{
    // Without a QApplication no widget may be created, so the message is dropped.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QemGui::Messagebox::Information(nullptr, title, text, QemGui::Messagebox::Ok, QemGui::Messagebox::NoButton,
                                    QemGui::Messagebox::NoButton);
}

void RegisterMetaTypes()
{
    // The static initializer registers once, however many managers are made. Queued connections
    // look the argument type up by this name, so it has to match the spelling in the signals.
    static const int registered =
        qRegisterMetaType<std::shared_ptr<bc::ViewChannelInfo>>("std::shared_ptr<bc::ViewChannelInfo>");
    (void)registered;
}

}  // namespace

ViewChannelManager& ViewChannelManager::Instance()
{
    static ViewChannelManager manager;
    return manager;
}

ViewChannelManager::ViewChannelManager(QObject* parent) : QObject(parent), mLimitMessage(&ShowInformationBox)
{
    RegisterMetaTypes();
    // Single shot: SlotEmptyChannelInfoTrash starts it again only while something is left, so an
    // empty trash costs no wake-ups.
    mTrashTimer.setSingleShot(true);
    mTrashTimer.setInterval(TrashRetryMs);
    connect(&mTrashTimer, &QTimer::timeout, this, &ViewChannelManager::SlotEmptyChannelInfoTrash);
    QTimer::singleShot(StartUpDelayMs, this, &ViewChannelManager::SlotStartUp);
}

ViewChannelManager::~ViewChannelManager() = default;

void ViewChannelManager::SlotStartUp()
{
    ViewConfigHandler& handler = ViewConfigHandler::Instance();
    handler.LoadConfig();
    // Connected after LoadConfig, so a change signalled during loading does not reach SlotReset;
    // the call below does the first build. UniqueConnection keeps it at one reset per signal
    // should this step run again.
    connect(&handler, &ViewConfigHandler::SignalPresetChanged, this, &ViewChannelManager::SlotReset,
            Qt::UniqueConnection);
    SlotReset();
}

void ViewChannelManager::SlotReset()
{
    OverrideCursor wait(Qt::WaitCursor);
    RemoveAll();

    const ViewPreset& preset = ViewConfigHandler::Instance().GetConfig().mPreset;
    if (preset.mChannelMode == ViewPreset::ChannelModeCustomized) {
        // A copy: showing the limit message runs an event loop.
        const QStringList addresses = preset.mChannelList;
        for (const QString& address : addresses)
            Add(address);
        return;
    }

    const QemWsdd::ConnectionModel* model = QemWsdd::ConnectionController::Instance().GetModel();
    const int rows = model ? model->rowCount() : 0;
    // Caps the channels, not the rows: with a maximum of 4 and 10 rows, the loop passes over other
    // services and ends after the fourth channel service. A maximum of 0 or less adds nothing.
    const int limit = std::min(preset.mMaxAutoChannels, rows);
    int counted = 0;
    for (int row = 0; row < rows && counted < limit; ++row) {
        const QemWsdd::WebServiceInfoPtr service = model->GetService(row);
        if (!service || service->GetServiceType() != QemWsdd::WebServiceInfo::CHANNEL)
            continue;
        // Counted whether or not the channel could be added.
        Add(makeChannelEngineAddress(service->GetFirstXAddress(), service->GetChannelNumber()));
        ++counted;
    }
}

bool ViewChannelManager::Add(const QString& address)
{
    if (address.isEmpty())
        return false;
    // Tested before the duplicates, so with 32 channels even an address already in the list brings
    // the message.
    if (mChannels.size() >= MaxChannels) {
        ShowLimitMessage();
        return false;
    }
    for (const ChannelPtr& channel : mChannels)
        if (channel->GetAddress() == address)
            return false;

    auto channel = std::make_shared<ViewChannelInfo>(address);
    // Listed and started before the signal, so receivers find the channel in GetChannels() and
    // already running.
    mChannels.append(channel);
    channel->Start();
    emit SignalAdded(channel);
    return true;
}

void ViewChannelManager::ShowLimitMessage()
{
    // Stacked over the wait cursor of SlotReset while the message is open.
    OverrideCursor arrow(Qt::ArrowCursor);
    const QString text = tr("OSTREL View is limited to show a maximum of ") + QString::number(MaxChannels) +
                         tr(" channels.");
    if (mLimitMessage)
        mLimitMessage(QStringLiteral("Info"), text);
}

void ViewChannelManager::PutIntoTrash(const ChannelPtr& channel)
{
    // A channel removed twice while busy is kept once.
    if (!mTrash.contains(channel))
        mTrash.append(channel);
    // A running timer is left alone; restarting it at every removal would keep postponing the next
    // pass.
    if (!mTrashTimer.isActive())
        mTrashTimer.start();
}

// Taken by value: this reference keeps the channel alive through removeAll and the signal, even if
// the caller passed an entry of the list itself. A null channel skips the trash but is still
// announced.
bool ViewChannelManager::Remove(ChannelPtr channel)
{
    if (channel && channel->IsBusy())
        PutIntoTrash(channel);
    const bool removed = mChannels.removeAll(channel) > 0;
    emit SignalRemoved(channel);
    return removed;
}

void ViewChannelManager::RemoveAll()
{
    // Every channel is announced while the list still holds it, then the
    // list is emptied. A copy is walked: receivers of SignalRemoved may
    // change the list meanwhile; a channel one of them adds stays.
    const QList<ChannelPtr> channels = mChannels;
    for (const ChannelPtr& channel : channels) {
        // Stopped first, so that IsBusy is asked about the work that remains after the stop.
        channel->Stop();
        if (channel->IsBusy())
            PutIntoTrash(channel);
        emit SignalRemoved(channel);
    }
    for (const ChannelPtr& channel : channels)
        mChannels.removeAll(channel);
}

void ViewChannelManager::SlotEmptyChannelInfoTrash()
{
    // Dropping a channel here may destroy it, which joins an idle worker
    // thread.
    QList<ChannelPtr> kept;
    QList<ChannelPtr> dropped;
    for (const ChannelPtr& channel : mTrash)
        (channel->IsBusy() ? kept : dropped).append(channel);
    // mTrash is replaced before the dropped references go, so whatever a channel's destruction
    // sets off sees the trash already updated.
    mTrash = kept;
    dropped.clear();
    if (!mTrash.isEmpty() && !mTrashTimer.isActive())
        mTrashTimer.start();
}

QStringList ViewChannelManager::GetChannelAddresses() const
{
    QStringList addresses;
    for (const ChannelPtr& channel : mChannels)
        addresses.append(channel->GetAddress());
    return addresses;
}

}  // namespace bc
