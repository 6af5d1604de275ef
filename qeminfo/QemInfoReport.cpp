// The report file: all sections in their fixed order, with the general
// system facts, the environment and the boot configuration written here.
#include "qeminfo/qeminfo_private.h"

#include "platform/os/HardwareRegistry.h"
#include "platform/os/SystemInfo.h"
#include "platform/os/SystemRecords.h"
#include "platform/qemoem/qemoem.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

extern char** environ;

namespace {

void Heading(qeminfo_report& file, const char* heading)
{
    file.Printf("%s\n%s\n", heading, QEMINFO_DASHES);
}

void Blank(qeminfo_report& file, int lines = 1)
{
    for (int i = 0; i < lines; ++i)
        file.Puts("\n");
}

// Names of variables that hold secrets: the report is mailed in clear.
bool IsSecretName(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* word : {"PASS", "SECRET", "TOKEN", "KEY"}) {
        if (upper.find(word) != std::string::npos)
            return true;
    }
    return false;
}

void GeneralInfo(qeminfo_report& file)
{
    Heading(file, "General Info");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    file.Printf("Date:          %2.2d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d\n", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    file.Printf("qeminfo:       %d.%d.%d.%d\n", QEMINFO_VERSION[0], QEMINFO_VERSION[1], QEMINFO_VERSION[2],
                QEMINFO_VERSION[3]);
    file.Printf("moravent:      %d.%d.%d.%d\n", QEMINFO_VERSION[0], QEMINFO_VERSION[1], QEMINFO_VERSION[2],
                QEMINFO_VERSION[3]);
    file.Printf("svnversion:    %s\n", QEMINFO_SVNVERSION);
    Blank(file);

    char serial[512] = {};
    if (qeminfo_read_registry_value(qemos::HardwareRegistry(),
                                    "SYSTEM\\CurrentControlSet\\services\\SNMP\\Parameters\\RFC1156Agent",
                                    "sysObjectId", serial, sizeof serial))
        file.Printf("SerialNumber:  %s\n", serial);
    else
        file.Puts("SerialNumber:  not present\n");
    std::string computer = qemos::ComputerName();
    std::string user;
    qemos::CurrentUserName(user);
    computer = computer.substr(0, 259);
    user = user.substr(0, 259);
    file.Printf("Computername:  '%s'\n", computer.c_str());
    file.Printf("Username:      '%s'\n", user.c_str());
    Blank(file);

    qemos::OsVersionRecord version;
    qemos::ReadOsVersion(version);
    file.Printf("MajorVersion:  %u\n", version.majorVersion);
    file.Printf("MinorVersion:  %u\n", version.minorVersion);
    file.Printf("BuildNumber:   %u\n", version.buildNumber);
    file.Printf("PlatformId:    %u\n", version.platformId);
    file.Printf("CSDVersion:    %s\n", version.csdVersion.c_str());
    file.Printf("Servicepack:   %d.%d\n", version.servicePackMajor, version.servicePackMinor);
    static const struct {
        unsigned bit;
        const char* word;
    } suites[] = {
        {0x0001, "SmallBusiness "}, {0x0002, "Enterprise "},   {0x0004, "Backoffice "},
        {0x0008, "Communications "}, {0x0010, "Terminal "},     {0x0020, "SmallBusinessRestricted "},
        {0x0040, "EmbeddedNT"},      {0x0080, "DataCenter "},   {0x0100, "SingleUserTSr "},
        {0x0200, "Personal (WindowsXP Home Edition)"},          {0x0400, "Blade "},
        {0x0800, "EmbeddedRestricted"}, {0x1000, "SecurityAppliance "},
    };
    std::string words;
    for (const auto& suite : suites) {
        if (version.suiteMask & suite.bit)
            words += suite.word;
    }
    file.Printf("Suitemask:     %04x %s\n", version.suiteMask, words.c_str());
    file.Printf("ProductType:   %04x %s%s%s\n", version.productType, version.productType == 1 ? "Workstation " : "",
                version.productType == 2 ? "DomainController " : "", version.productType == 3 ? "Server " : "");
    Blank(file);

    qemos::SystemInfoRecord info;
    qemos::ReadSystemInfo(info);
    const unsigned arch = info.processorArchitecture;
    file.Printf("Processor:     %u %s%s%s%s\n", arch, arch == 0 ? "IA32" : "", arch == 6 ? "IA64" : "",
                arch == 10 ? "IA32onWin64" : "", arch == 9 ? "AMD64" : "");
    file.Printf("Pagesize:      %u\n", info.pageSize);
    file.Printf("MinAddr:       %p\n", reinterpret_cast<void*>(info.minimumApplicationAddress));
    file.Printf("MaxAddr:       %p\n", reinterpret_cast<void*>(info.maximumApplicationAddress));
    file.Printf("CPUs:          %u\n", info.numberOfProcessors);
    file.Printf("CPUType:       %u/%u/%x\n", info.processorType, info.processorLevel, info.processorRevision);
    Blank(file);

    qemos::MemoryStatusRecord memory;
    qemos::ReadMemoryStatus(memory);
    file.Printf("Memoryload:    %u\n", memory.memoryLoad);
    const struct {
        const char* label;
        std::uint64_t value;
    } figures[] = {
        {"TotalPhys:     ", memory.totalPhys},         {"AvailPhys:     ", memory.availPhys},
        {"TotalPagefile: ", memory.totalPageFile},     {"AvailPagefile: ", memory.availPageFile},
        {"TotalVirtual:  ", memory.totalVirtual},      {"AvailVirtual:  ", memory.availVirtual},
        {"AvailExtended: ", memory.availExtendedVirtual},
    };
    for (const auto& f : figures)
        file.Printf("%s0x%016llx (%d MB)\n", f.label, static_cast<unsigned long long>(f.value),
                    static_cast<std::int32_t>(f.value >> 20));
    Blank(file);
}

void Environment(qeminfo_report& file)
{
    Heading(file, "Environment");
    Blank(file);
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* text = *entry;
        const char* equals = std::strchr(text, '=');
        const std::string name = equals ? std::string(text, equals) : std::string(text);
        if (equals && IsSecretName(name))
            file.Printf("%s=***\n", name.c_str());
        else
            file.Printf("%s\n", text);
    }
    Blank(file);
}

// Opens board 0 for the PCI and monitor sections; its message box is not
// shown twice in one report.
void OpenBoardZero(qeminfo_context* context)
{
    qemoem_handle* handle = nullptr;
    if (sv_openex(&handle, "PCI,card:0", 3, 0x40000, 0, 0) == 0 && handle) {
        if (context->driver_handle)
            sv_close(context->driver_handle);
        context->driver_handle = handle;
        return;
    }
    if (!context->board0_reported)
        qeminfo_message_box("qeminfo", "Could not open QEM Driver");
    context->board0_reported = true;
}

void WriteOutput(qeminfo_context* context, qeminfo_report& file)
{
    file.Write(context->output, static_cast<std::size_t>(context->output_fill));
}

}  // namespace

void qeminfo_print_boot_ini(qeminfo_report& file)
{
    std::FILE* boot = std::fopen(qemos::BootConfigurationFile().c_str(), "r");
    if (!boot)
        return;
    char chunk[1024];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, boot)) > 0)
        file.Write(chunk, n);
    std::fclose(boot);
}

int qeminfo_write_report(qeminfo_context* context, const char* path)
{
    qeminfo_report file;
    if (!path || !*path || !file.Create(path, qeminfo_report::Text)) {
        const int error = errno;
        QEMINFO_LOG(QemCore::LogError, std::string("report ") + (path ? path : "") + " cannot be created: " +
                                           std::strerror(error));
        qeminfo_message_box("QEM info",
                            "cbinfo_save() Could not create file!\n%s: %s\nPlease enter an accesible path and name.",
                            path ? path : "", std::strerror(error));
        return 0;
    }
    context->board0_reported = false;
    file.Puts("QEMINFO Information File\n========================\n");
    Blank(file, 2);
    GeneralInfo(file);

    Heading(file, "CPU Info");
    qeminfo_print_cpuid(context, file);
    Blank(file);
    Heading(file, "Registry Info");
    qeminfo_print_registry_info(context, file);
    Blank(file);
    Environment(file);
    Heading(file, "Boot Info (boot.ini)");
    Blank(file);
    qeminfo_print_boot_ini(file);
    Blank(file);
    Heading(file, "System Resource Info");
    Blank(file);
    Blank(file, 3);

    Heading(file, "Driver Info");
    Blank(file);
    int opened = 0;
    while (opened < QEMINFO_BOARDS && qeminfo_open_card(context, opened)) {
        qeminfo_read_card_debuglog(context, opened, 0);
        file.Printf("QEMDriver%d:\n", opened);
        qeminfo_clear_output(context, 0);
        qeminfo_driver_info(context, 0);
        WriteOutput(context, file);
        Blank(file);
        qeminfo_close_card(context);
        ++opened;
    }
    Blank(file);
    Heading(file, "Driver Debug Log");
    for (int board = 0; board < opened; ++board) {
        file.Printf("QEMDriver%d:\n", board);
        file.Write(context->board[board].data, static_cast<std::size_t>(context->board[board].fill));
        Blank(file);
    }
    Blank(file);

    OpenBoardZero(context);
    Heading(file, "PCI Scan");
    Blank(file);
    qeminfo_clear_output(context, 0);
    qeminfo_pci_scan(context);
    WriteOutput(context, file);
    file.Printf("%s\n", QEMINFO_DASHES);
    Blank(file, 2);
    Heading(file, "PCI Dump");
    Blank(file);
    qeminfo_clear_output(context, 0);
    qeminfo_pci_list(context, 2);
    WriteOutput(context, file);
    file.Printf("%s\n", QEMINFO_DASHES);
    Blank(file, 2);
    for (int monitor = 0; monitor < 4; ++monitor) {
        file.Printf("Monitor %d Dump\n%s\n", monitor, QEMINFO_DASHES);
        qeminfo_clear_output(context, 0);
        qeminfo_monitor_dump(context, monitor, 1);
        WriteOutput(context, file);
        Blank(file);
        file.Printf("%s\n", QEMINFO_DASHES);
    }
    Blank(file, 2);
    qeminfo_close_card(context);

    qeminfo_write_ring_log_sections(file);
    if (!file.Close()) {
        // The system's reason of the first write that failed (a full disk).
        const char* reason = file.Error() != 0 ? std::strerror(file.Error()) : "a write failed";
        QEMINFO_LOG(QemCore::LogError, std::string("report ") + path + " not written whole: " + reason);
        qeminfo_message_box("QEM info",
                            "cbinfo_save() Could not create file!\n%s: %s\nPlease enter an accesible path and name.",
                            path, reason);
        return 0;
    }
    return 1;
}
