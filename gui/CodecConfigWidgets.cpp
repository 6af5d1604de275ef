#include "gui/CodecConfigWidgets.h"

#include "gui/GuiLog.h"

namespace QemGui {

namespace {

void NotAvailable(const char* operation)
{
    QEMGUI_LOG(QemCore::LogWarning,
               QStringLiteral("%1 - not implemented yet: the encoder presets are not available").arg(QLatin1String(operation)));
}

}  // namespace

void CodecConfigWidgetFFMedia::UpdateGui()
{
    NotAvailable("QemGui::CodecConfigWidgetFFMedia::UpdateGui");
}

void CodecConfigWidgetFFMedia::UpdateConfig()
{
    NotAvailable("QemGui::CodecConfigWidgetFFMedia::UpdateConfig");
}

void CodecConfigWidgetFFMedia::UpdateSpins()
{
    NotAvailable("QemGui::CodecConfigWidgetFFMedia::UpdateSpins");
}

void CodecConfigWidgetFFMedia::UpdateSliders()
{
    NotAvailable("QemGui::CodecConfigWidgetFFMedia::UpdateSliders");
}

void CodecConfigWidgetH264::UpdateGui()
{
    NotAvailable("QemGui::CodecConfigWidgetH264::UpdateGui");
}

void CodecConfigWidgetH264::UpdateConfig()
{
    NotAvailable("QemGui::CodecConfigWidgetH264::UpdateConfig");
}

void CodecConfigWidgetH264::UpdateSpins()
{
    NotAvailable("QemGui::CodecConfigWidgetH264::UpdateSpins");
}

void CodecConfigWidgetH264::UpdateSliders()
{
    NotAvailable("QemGui::CodecConfigWidgetH264::UpdateSliders");
}

void CodecConfigWidgetH264::UpdateBitrates()
{
    NotAvailable("QemGui::CodecConfigWidgetH264::UpdateBitrates");
}

void CodecConfigWidgetJPEG2000::UpdateGui()
{
    NotAvailable("QemGui::CodecConfigWidgetJPEG2000::UpdateGui");
}

void CodecConfigWidgetJPEG2000::UpdateConfig()
{
    NotAvailable("QemGui::CodecConfigWidgetJPEG2000::UpdateConfig");
}

void CodecConfigWidgetMOV::UpdateConfig()
{
    NotAvailable("QemGui::CodecConfigWidgetMOV::UpdateConfig");
}

void CodecConfigWidgetMPEG2::UpdateGui()
{
    NotAvailable("QemGui::CodecConfigWidgetMPEG2::UpdateGui");
}

void CodecConfigWidgetMPEG2::UpdateGopStructureText()
{
    NotAvailable("QemGui::CodecConfigWidgetMPEG2::UpdateGopStructureText");
}

void CodecConfigWidgetMPEG2::UpdateConfig()
{
    NotAvailable("QemGui::CodecConfigWidgetMPEG2::UpdateConfig");
}

void CodecConfigWidgetMPEG2::UpdateSpins()
{
    NotAvailable("QemGui::CodecConfigWidgetMPEG2::UpdateSpins");
}

void CodecConfigWidgetMPEG2::UpdateSliders()
{
    NotAvailable("QemGui::CodecConfigWidgetMPEG2::UpdateSliders");
}

}  // namespace QemGui
