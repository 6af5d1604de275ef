/*
 * Keeps a channel's list of tape and disk devices with the index of the current one, and stores
 * both in an XML element. Writing builds the device list apart from the element and puts it in as
 * a whole; reading fills the list before the index, because the index is clamped to the devices
 * present. An index of -1 selects no device, and lookups outside the list then answer with a
 * default device.
 */
#include "broadcast/lib/values/VtrSettings.h"

#include "qemcore/XmlText.h"

#include <QDomDocument>

namespace bc {

namespace xml = settingsxml;

namespace {

// Appends a new child name with text to parent.
void AppendText(QDomElement& parent, const char* name, const QString& text)
{
    // Unlike WriteText, this does not look for an existing child, so a second write into the same
    // element would give it two children of the name.
    QDomElement child = xml::Append(parent, name);
    QemCore::xmlSetNodeText(child, text);
}

}  // namespace

// --- VtrDevice ---------------------------------------------------------------------------

const NameTables& VtrDevice::EditModeTables()
{
    static const NameTables tables = MakeNameTables({{AutoEdit, "auto", "Autoedit"}, {EditOnOff, "onoff", "Edit On/Off"}});
    return tables;
}

VtrDevice::VtrDevice()
    : mName(QStringLiteral("Default VTR/HDR")), mId(-1), mPreroll(5), mEditLag(7), mTcDelay(0), mAutoEdit(AutoEdit),
      mDdrMode(false)
{
}

bool VtrDevice::operator==(const VtrDevice& other) const
{
    return mName == other.mName && mId == other.mId && mPreroll == other.mPreroll && mEditLag == other.mEditLag &&
           mTcDelay == other.mTcDelay && mAutoEdit == other.mAutoEdit && mDdrMode == other.mDdrMode;
}

void VtrDevice::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    AppendText(element, "name", mName);
    AppendText(element, "id", QString::number(mId));
    AppendText(element, "preroll", QString::number(mPreroll));
    AppendText(element, "editlag", QString::number(mEditLag));
    AppendText(element, "tcdelay", QString::number(mTcDelay));
    AppendText(element, "autoedit", xml::KeyText(EditModeTables().keys, mAutoEdit));
    AppendText(element, "ddrmode", xml::BoolText(mDdrMode));
}

void VtrDevice::FromXml(const QDomElement& element)
{
    *this = VtrDevice();
    if (element.isNull())
        return;
    xml::ReadText(element, "name", mName);
    // With no fallback given, an unreadable number leaves the value from the reset above: the text
    // abc for preroll keeps 5.
    xml::ReadInt(element, "id", mId, std::nullopt);
    xml::ReadInt(element, "preroll", mPreroll, std::nullopt);
    xml::ReadInt(element, "editlag", mEditLag, std::nullopt);
    xml::ReadInt(element, "tcdelay", mTcDelay, std::nullopt);
    xml::ReadKey(element, "autoedit", EditModeTables().keys, AutoEdit, mAutoEdit);
    xml::ReadBool(element, "ddrmode", mDdrMode);
}

// --- VtrSettings ---------------------------------------------------------------------------

VtrSettings::VtrSettings() : mDeviceIndex(-1) {}

bool VtrSettings::operator==(const VtrSettings& other) const
{
    return mDeviceIndex == other.mDeviceIndex && mDevices == other.mDevices;
}

VtrDevice VtrSettings::GetDevice(int index) const
{
    return index >= 0 && index < mDevices.size() ? mDevices.at(index) : VtrDevice();
}

void VtrSettings::SetDeviceIndex(int index)
{
    // The upper bound goes first so that an empty list works: its last index is -1, and the next
    // line keeps that. With three devices, 7 becomes 2 and -5 becomes -1.
    if (index > mDevices.size() - 1)
        index = mDevices.size() - 1;
    mDeviceIndex = index < 0 ? -1 : index;
}

void VtrSettings::AddDevice(const VtrDevice& device)
{
    // The index stays as it was, so the first device added to a new record is not current until
    // SetDeviceIndex selects it.
    mDevices.append(device);
}

void VtrSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    // An earlier list in this element is replaced in its place; writing into
    // an element read from a file does not leave its old devices behind.
    QDomDocument document = element.ownerDocument();
    QDomElement list = document.createElement(QStringLiteral("devicelist"));
    for (const VtrDevice& device : mDevices) {
        QDomElement entry = xml::Append(list, "device");
        device.ToXml(entry);
    }
    const QDomElement old = xml::Child(element, "devicelist");
    if (old.isNull())
        element.appendChild(list);
    else
        element.replaceChild(list, old);
    xml::WriteInt(element, "deviceindex", mDeviceIndex);
}

void VtrSettings::FromXml(const QDomElement& element, const VtrSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    const QDomElement list = xml::Child(element, "devicelist");
    // A missing list keeps the defaults' devices, while a list that is present but empty leaves
    // the record with none.
    if (!list.isNull()) {
        mDevices.clear();
        for (QDomElement entry = list.firstChildElement(QStringLiteral("device")); !entry.isNull();
             entry = entry.nextSiblingElement(QStringLiteral("device"))) {
            VtrDevice device;
            device.FromXml(entry);
            mDevices.append(device);
        }
    }
    std::int32_t index = mDeviceIndex;
    const QDomElement child = xml::Child(element, "deviceindex");
    if (!child.isNull()) {
        // The index is parsed here and not by ReadInt because a number that was read must pass
        // through the clamp. With two devices, the text 4 selects index 1.
        const QString text = QemCore::xmlNodeText(child, QString());
        if (xml::ParseInt(text, index))
            SetDeviceIndex(index);
        else
            xml::LogUnreadable(child, text, "not a number, the index is kept");
    }
}

}  // namespace bc
