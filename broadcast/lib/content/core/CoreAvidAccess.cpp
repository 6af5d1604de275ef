// The Avid access records of clips from the content core's Avid access
// library, and the writers through which the clip value puts them into its
// engine options and XML form.
#include "broadcast/lib/content/core/CoreAvidAccess.h"

#include "cms/browser/core/avid/AvidAccessInformation.h"
#include "platform/qemlog/QemLog.h"
#include "qemcore/FileNameRules.h"

namespace bc {

namespace {

const char kAvidModule[] = "AvidWorkflow";

void WriteEngineOptions(const cms::AvidAccessInformation& record, std::string& options)
{
    record.GetAmtDrive().ToOmekOption(options, true);
}

void WriteSettings(const cms::AvidAccessInformation& record, QDomElement& element)
{
    record.WriteSettings(element);
}

}  // namespace

void UseAvidAccessWriters()
{
    AvidAccessWriters writers;
    writers.engineOptions = &WriteEngineOptions;
    writers.settings = &WriteSettings;
    SetAvidAccessWriters(writers);
}

bool UpdateCoreAvidAccess(ClipParameter& clip, const QString& ip, bool force)
{
    UseAvidAccessWriters();
    const QString path = clip.GetRecordPath(0);
    if (path.isEmpty())
        return false;
    if (force || !clip.mAvidAccessInfo)
        clip.mAvidAccessInfo = std::make_shared<cms::AvidAccessInformation>();
    if (!clip.GetFormatDescription().contains(QLatin1String("AMTMXF")))
        return true;
    const awc::AmtDrive cached = clip.mAvidAccessInfo->GetAmtDrive();
    const bool valid = cached.IsInterplay();
    const bool interplay = QemCore::IsInterplayPath(path);
    const bool changed =
        valid && interplay && QemCore::GetInterplayDriveName(path) != QString::fromStdString(cached.mGroupInterplay);
    if (changed || interplay != valid || clip.mAvidAccessInfo->GetSettings().isEmpty()) {
        // Replaced, never changed in place: copies of the clip keep the
        // record they hold.
        clip.mAvidAccessInfo =
            std::make_shared<cms::AvidAccessInformation>(cms::makeAvidAccessInformation(path, ip));
        if (!clip.mAvidAccessInfo->GetAmtDrive().IsValid()) {
            const QString line =
                QStringLiteral("Did not find valid AMT configuration for given Path%1 and IP.%2").arg(path, ip);
            QemCore::Log(QemCore::LogWarning, 0, kAvidModule, line.toUtf8().constData(), __FILE__, __LINE__,
                         "bc::UpdateAvidAccessInfoCache");
            return false;
        }
    }
    return true;
}

std::shared_ptr<cms::AvidAccessInformation> GetAvidAccessInfo(ClipParameter& clip, const QString& ip, bool force)
{
    UpdateCoreAvidAccess(clip, ip, force);
    return clip.mAvidAccessInfo;
}

}  // namespace bc
