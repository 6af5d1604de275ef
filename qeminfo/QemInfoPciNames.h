// The built-in PCI name tables of qeminfo: vendors with their devices
// (generated from pci.ids, QemInfoPciIds.cpp) and the class, subclass and
// programming-interface names (QemInfoPciNames.cpp).
#pragma once

#include <cstdint>

// A device row; subsystem ids 0/0 when the row names the chip, else the
// board of that subsystem. A list ends with device id 0.
struct qeminfo_pci_device_row {
    std::uint32_t device;
    const char* name;
    std::uint32_t subvendor;
    std::uint32_t subsystem;
};

// A vendor row; the table ends with vendor id 0.
struct qeminfo_pci_vendor_row {
    std::uint32_t vendor;
    const char* name;
    const qeminfo_pci_device_row* devices;  // or null
};

extern const qeminfo_pci_vendor_row qeminfo_pci_vendors[];

// Programming-interface and subclass rows end with code -1.
struct qeminfo_pci_progif_row {
    int code;
    const char* name;
};

struct qeminfo_pci_subclass_row {
    int code;
    const char* name;
    const qeminfo_pci_progif_row* progifs;  // or null
};

struct qeminfo_pci_class_row {
    int code;
    const char* name;
    const qeminfo_pci_subclass_row* subclasses;  // or null
};

constexpr int QEMINFO_PCI_CLASSES = 18;
extern const qeminfo_pci_class_row qeminfo_pci_classes[QEMINFO_PCI_CLASSES];

// The maker's own vendor id, which its boards carry.
constexpr std::uint32_t QEMINFO_PCI_VENDOR_QEM = 0x1f3c;
