// Messages that peers send the content core: notifications, command-control
// lists and net-service answers.
#include "cms/browser/core/config/CommandControl.h"
#include "cms/browser/core/config/NetserviceProvider.h"
#include "cms/browser/core/config/Notification.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>
#include <vector>

// Hands one parsed document to three independent readers in turn: the notification, the command
// list and the net-service provider. What they return is dropped, so a run has no expected result
// to compare with.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    const cms::Notification notification(document, QStringLiteral("{peer}"));
    (void)notification.GetParameters().size();

    std::vector<cms::CommandControlCommand> commands;
    (void)cms::ReadCommandControl(document, commands);

    cms::netservice::Provider provider;
    // The request is registered before the answer arrives, and TakeAnswer below asks for the same
    // number.
    provider.AddWaitingRequest(1);
    provider.OnResultArrived(document);
    QDomDocument answer;
    (void)provider.TakeAnswer(1, answer);
    return 0;
}
