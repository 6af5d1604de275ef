// The PCI class, subclass and programming-interface names, and the lookups
// of vendor, device and class names.
#include "qeminfo/QemInfoPciNames.h"
#include "qeminfo/qeminfo_private.h"

namespace {

constexpr int kEnd = -1;

const qeminfo_pci_subclass_row kEarly[] = {{0x00, "None VGA device", nullptr}, {0x01, "VGA device", nullptr},
                                           {kEnd, nullptr, nullptr}};
const qeminfo_pci_subclass_row kStorage[] = {{0x00, "SCSI", nullptr}, {0x01, "IDE", nullptr},
                                             {0x02, "Floppy", nullptr}, {0x03, "IPI", nullptr},
                                             {0x04, "RAID", nullptr}, {0x80, "Other", nullptr},
                                             {kEnd, nullptr, nullptr}};
const qeminfo_pci_subclass_row kNetwork[] = {{0x00, "Ethernet", nullptr}, {0x01, "Token ring", nullptr},
                                             {0x02, "FDDI", nullptr}, {0x03, "ATM", nullptr},
                                             {0x80, "Other", nullptr}, {kEnd, nullptr, nullptr}};
const qeminfo_pci_progif_row kVga[] = {{0x00, "VGA_Controller"}, {0x01, "8514_Controller"}, {kEnd, nullptr}};
const qeminfo_pci_subclass_row kDisplay[] = {{0x00, "", kVga}, {0x01, "XGA_Controller", nullptr},
                                             {0x02, "3D_Controller", nullptr},
                                             {0x80, "Other_Display_Controller", nullptr}, {kEnd, nullptr, nullptr}};
const qeminfo_pci_subclass_row kMultimedia[] = {{0x00, "VideoDevice", nullptr}, {0x01, "AudioDevice", nullptr},
                                                {0x02, "TelephoneDevice", nullptr},
                                                {0x80, "OtherMultimediaController", nullptr},
                                                {kEnd, nullptr, nullptr}};
const qeminfo_pci_subclass_row kMemory[] = {{0x00, "RAM", nullptr}, {0x01, "Flash", nullptr},
                                            {0x80, "Other", nullptr}, {kEnd, nullptr, nullptr}};
const qeminfo_pci_subclass_row kBridge[] = {
    {0x00, "Host/PCI", nullptr},   {0x01, "PCI/ISA", nullptr},     {0x02, "PCI/EISA", nullptr},
    {0x03, "PCI/MCA", nullptr},    {0x04, "PCI/PCI", nullptr},     {0x05, "PCI/PCMCIA", nullptr},
    {0x06, "PCI/Nubus", nullptr},  {0x07, "PCI/Cardbus", nullptr}, {0x08, "PCI/RACEWay", nullptr},
    {0x09, "PCI/PCI(transparent)", nullptr}, {0x0a, "PCI/Infiniband", nullptr}, {0x80, "Other", nullptr},
    {kEnd, nullptr, nullptr}};
const qeminfo_pci_progif_row kSerial[] = {{0x00, "Generic XT"}, {0x01, "16450"}, {0x02, "16550"}, {0x03, "16650"},
                                          {0x04, "16750"},      {0x05, "16850"}, {0x06, "16950"}, {kEnd, nullptr}};
const qeminfo_pci_progif_row kParallel[] = {{0x00, "Normal"},   {0x01, "Bidirectional"},
                                            {0x02, "ECP 1.X compliant"}, {0x03, "IEEE1284"},
                                            {0xfe, "IEEE1284 target"}, {kEnd, nullptr}};
const qeminfo_pci_subclass_row kCommunication[] = {{0x00, "Serial, ", kSerial}, {0x01, "Parallel, ", kParallel},
                                                   {0x02, "Multiport Serial", nullptr}, {0x03, "Modem", nullptr},
                                                   {0x80, "Other", nullptr}, {kEnd, nullptr, nullptr}};
const qeminfo_pci_progif_row kPic[] = {{0x00, "Generic 8259"}, {0x01, "ISA"}, {0x02, "PCI"}, {0x10, "IO/APIC"},
                                       {kEnd, nullptr}};
const qeminfo_pci_progif_row kDma[] = {{0x00, "Generic 8237"}, {0x01, "ISA"}, {0x02, "EISA"}, {kEnd, nullptr}};
const qeminfo_pci_progif_row kTimer[] = {{0x00, "Generic 8254"}, {0x01, "ISA"}, {0x02, "EISA"}, {kEnd, nullptr}};
const qeminfo_pci_progif_row kRtc[] = {{0x00, "Generic RTC"}, {0x01, "ISA RTC"}, {kEnd, nullptr}};
const qeminfo_pci_subclass_row kPeripheral[] = {
    {0x00, "Interrupt controller, ", kPic}, {0x01, "DMA controller, ", kDma}, {0x02, "System timer, ", kTimer},
    {0x03, "Real time clock, ", kRtc},      {0x04, "PCI Hot plug, ", nullptr}, {0x80, "Other system peripheral", nullptr},
    {kEnd, nullptr, nullptr}};
const qeminfo_pci_subclass_row kInput[] = {{0x00, "Keyboard", nullptr}, {0x01, "Digitizer (pen)", nullptr},
                                           {0x02, "Mouse", nullptr},    {0x03, "Scanner", nullptr},
                                           {0x04, "Gameport", nullptr}, {0x80, "Other", nullptr},
                                           {kEnd, nullptr, nullptr}};
const qeminfo_pci_subclass_row kDocking[] = {{0x00, "Generic docking station", nullptr},
                                             {0x80, "Other docking station", nullptr}, {kEnd, nullptr, nullptr}};
const qeminfo_pci_subclass_row kProcessors[] = {{0x00, "386", nullptr},     {0x01, "486", nullptr},
                                                {0x02, "586", nullptr},     {0x10, "Alpha", nullptr},
                                                {0x20, "PowerPC", nullptr}, {0x30, "MIPS", nullptr},
                                                {0x40, "Coprocessor", nullptr}, {kEnd, nullptr, nullptr}};
const qeminfo_pci_subclass_row kSerialBus[] = {
    {0x00, "Firewire (IEEE 1394)", nullptr}, {0x01, "ACCESS.bus", nullptr},  {0x02, "SSA", nullptr},
    {0x03, "USB", nullptr},                  {0x04, "Fibrechannel", nullptr}, {0x05, "SystemManagementBus", nullptr},
    {0x06, "Infiniband", nullptr},           {kEnd, nullptr, nullptr}};

}  // namespace

const qeminfo_pci_class_row qeminfo_pci_classes[QEMINFO_PCI_CLASSES] = {
    {0x00, "Early, pre 2.0 PCI spec device", kEarly},
    {0x01, "MassStorageController", kStorage},
    {0x02, "NetworkController", kNetwork},
    {0x03, "DisplayController", kDisplay},
    {0x04, "MultimediaController", kMultimedia},
    {0x05, "MemoryController", kMemory},
    {0x06, "BridgeDevice", kBridge},
    {0x07, "SimpleCommuncationsController", kCommunication},
    {0x08, "BaseSystemPeripherials", kPeripheral},
    {0x09, "InputDevices", kInput},
    {0x0a, "DockingStation", kDocking},
    {0x0b, "Processors", kProcessors},
    {0x0c, "SerialBusController", kSerialBus},
    {0x0d, "WirelessController", nullptr},
    {0x0e, "I2OController", nullptr},
    {0x0f, "SatelliteController", nullptr},
    {0x11, "DSPController", nullptr},
    {0xff, "Device does not fit", nullptr},
};

void qeminfo_pci_vendor_lookup(qeminfo_context* context, std::uint32_t vendor, std::uint32_t device,
                               std::uint32_t subvendor, std::uint32_t subsystem,
                               const qeminfo_pci_vendor_row** vendorRow, const qeminfo_pci_device_row** deviceRow)
{
    (void)context;
    *vendorRow = nullptr;
    *deviceRow = nullptr;
    const qeminfo_pci_vendor_row* v = qeminfo_pci_vendors;
    while (v->vendor != 0 && v->vendor != vendor)
        ++v;
    if (v->vendor == 0)
        return;
    *vendorRow = v;
    if (device == 0 || !v->devices)
        return;
    for (const qeminfo_pci_device_row* d = v->devices; d->device != 0; ++d) {
        if (d->device != device)
            continue;
        *deviceRow = d;
        if (subvendor == 0 || subsystem == 0 || d->subvendor == 0 || d->subsystem == 0 ||
            (d->subvendor == subvendor && d->subsystem == subsystem))
            return;
    }
}

const char* qeminfo_pci_class_name(int classCode)
{
    for (const qeminfo_pci_class_row& c : qeminfo_pci_classes) {
        if (c.code == classCode)
            return c.name;
    }
    return nullptr;
}

const char* qeminfo_pci_subclass_name(qeminfo_context* context, std::uint32_t classWord)
{
    (void)context;
    const int classCode = static_cast<int>((classWord >> 16) & 0xff);
    const int subclass = static_cast<int>((classWord >> 8) & 0xff);
    for (const qeminfo_pci_class_row& c : qeminfo_pci_classes) {
        if (c.code != classCode || !c.subclasses)
            continue;
        for (const qeminfo_pci_subclass_row* s = c.subclasses; s->code != kEnd; ++s) {
            if (s->code == subclass)
                return s->name;
        }
        return "UNKNOWN";
    }
    return "";
}

const char* qeminfo_pci_progif_name(qeminfo_context* context, std::uint32_t classWord)
{
    (void)context;
    const int classCode = static_cast<int>((classWord >> 16) & 0xff);
    const int subclass = static_cast<int>((classWord >> 8) & 0xff);
    const int progif = static_cast<int>(classWord & 0xff);
    for (const qeminfo_pci_class_row& c : qeminfo_pci_classes) {
        if (c.code != classCode || !c.subclasses)
            continue;
        for (const qeminfo_pci_subclass_row* s = c.subclasses; s->code != kEnd; ++s) {
            if (s->code != subclass || !s->progifs)
                continue;
            for (const qeminfo_pci_progif_row* p = s->progifs; p->code != kEnd; ++p) {
                if (p->code == progif)
                    return p->name;
            }
            return "UNKNOWN";
        }
    }
    return "";
}
