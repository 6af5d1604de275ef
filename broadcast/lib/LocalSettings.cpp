#include "broadcast/lib/LocalSettings.h"

#include <QDomDocument>
#include <QDomText>
#include <QString>

namespace bc {

namespace {

const char kAudioStreaming[] = "audiostreaming";
const char kTooltipsEnabled[] = "tooltipsenabled";

void SetFlag(QDomElement& parent, const char* name, bool value)
{
    QDomDocument document = parent.ownerDocument();
    QDomElement child = parent.firstChildElement(QLatin1String(name));
    if (child.isNull()) {
        child = document.createElement(QLatin1String(name));
        parent.appendChild(child);
    }
    while (!child.firstChild().isNull())
        child.removeChild(child.firstChild());
    child.appendChild(document.createTextNode(value ? QStringLiteral("true") : QStringLiteral("false")));
}

void ReadFlag(const QDomElement& parent, const char* name, bool& value)
{
    const QDomElement child = parent.firstChildElement(QLatin1String(name));
    if (!child.isNull())
        value = child.text() == QLatin1String("true");
}

}  // namespace

ClientConfig::ClientConfig() : mAudioStreaming(true), mTooltipsEnabled(true) {}

ClientConfig::~ClientConfig() = default;

void ClientConfig::ToXml(QDomElement& element) const
{
    if (element.isNull() || element.ownerDocument().isNull())
        return;
    SetFlag(element, kAudioStreaming, mAudioStreaming);
    SetFlag(element, kTooltipsEnabled, mTooltipsEnabled);
}

void ClientConfig::FromXml(const QDomElement& element)
{
    mAudioStreaming = true;
    mTooltipsEnabled = true;
    if (element.isNull())
        return;
    ReadFlag(element, kAudioStreaming, mAudioStreaming);
    ReadFlag(element, kTooltipsEnabled, mTooltipsEnabled);
}

LocalSettings& LocalSettings::Instance()
{
    static LocalSettings settings;
    return settings;
}

LocalSettings::LocalSettings() = default;

LocalSettings::~LocalSettings() = default;

ClientConfig LocalSettings::GetClientConfig() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mClientConfig;
}

void LocalSettings::SetClientConfig(const ClientConfig& config)
{
    std::lock_guard<std::mutex> guard(mLock);
    mClientConfig = config;
}

}  // namespace bc
