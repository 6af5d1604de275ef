// The PCI, monitor and ring-log producers come with the PCI configuration
// decoder, the EDID decoder and the ring-log reader. Until then each
// prints that it is not available yet, and logs it, so that the report and
// the dialog keep their sections and say why they are empty.
#include "qeminfo/qeminfo_private.h"

namespace {

void NotAvailable(qeminfo_context* context, const char* what)
{
    QEMINFO_LOG(QemCore::LogWarning, std::string(what) + ": not available yet");
    qeminfo_printf(context, "%s: not available yet\n", what);
}

void NotAvailable(qeminfo_report& file, const char* what)
{
    QEMINFO_LOG(QemCore::LogWarning, std::string(what) + ": not available yet");
    file.Printf("%s: not available yet\n", what);
}

}  // namespace

void qeminfo_pci_scan(qeminfo_context* context)
{
    NotAvailable(context, "PCI device tree");
}

int qeminfo_pci_list(qeminfo_context* context, int mode)
{
    NotAvailable(context, mode == 1 || mode == 2 ? "PCI device list with decoded headers" : "PCI device list");
    return 0;
}

void qeminfo_monitor_dump(qeminfo_context* context, int monitor, int hexdump)
{
    (void)hexdump;
    const std::string what = "EDID of monitor " + std::to_string(monitor);
    NotAvailable(context, what.c_str());
}

void qeminfo_dump_product_logs(qeminfo_report& file, int family, int selection)
{
    NotAvailable(file, family == 1 && selection == 0 ? "Product ring logs" : "Media-library ring logs");
}

void qeminfo_write_ring_log_sections(qeminfo_report& file)
{
    for (const char* heading : {"Moravent Dump", "Omek Dump", "ZuzuroVer Dump", "QuildoBoxIngest Dump", "Ostrel Dump",
                                "Avatar Dump", "OmekSvc Dump"}) {
        file.Printf("%s\n%s\n", heading, QEMINFO_DASHES);
        NotAvailable(file, "Ring logs");
    }
}
