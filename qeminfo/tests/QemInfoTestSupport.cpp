/*
 * Builds simulated-board profiles as text, runs the tool context against them and reads reports
 * and outside programs back as strings. PciBytes assembles a configuration header that PciProfile
 * turns into hex for the profile. Context routes message boxes into its own list through one
 * program-wide hook, so two contexts must not be alive at the same time. Several helpers return a
 * readable text in parentheses on failure, which then shows up in the failed comparison.
 */
#include "qeminfo/tests/QemInfoTestSupport.h"

#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qeminfotest {

Context::Context()
{
    // The hook goes in before qeminfo_init so that boxes shown during initialisation are recorded.
    // It holds this, so the object must stay in place, and the destructor removes the hook after
    // qeminfo_exit.
    qeminfo_set_message_box_hook([this](const char* caption, const char* text) { mBoxes.push_back({caption, text}); });
    EXPECT_EQ(qeminfo_init(&mContext), 1);
}

Context::~Context()
{
    qeminfo_exit(&mContext);
    qeminfo_set_message_box_hook(nullptr);
}

std::string BoardsProfile(int count)
{
    std::string profile = "[raster 45]\nsize = 1920x1080\nfps = 25\ninterlace = 1\n";
    for (int n = 0; n < count; ++n) {
        const std::string number = std::to_string(n);
        profile += "[device QEMDriver" + number + "]\nrasters = 45\nclock = manual\n"
                   "debugtext = board " + number + " says\\r\\nhello\\n\n"
                   "statustext = status of " + number + "\\n\n";
    }
    return profile;
}

std::size_t HeadingAt(const std::string& report, const std::string& heading)
{
    return report.find(heading + "\r\n" + std::string(39, '-') + "\r\n");
}

std::string Section(const std::string& report, const std::string& heading, const std::string& next)
{
    const std::size_t at = HeadingAt(report, heading);
    if (at == std::string::npos)
        return "(no heading " + heading + ")";
    // Skips the heading, CR LF, 39 dashes and CR LF: a 6-character heading puts the body 49
    // characters on.
    const std::size_t body = at + heading.size() + 2 + 39 + 2;
    const std::size_t end = HeadingAt(report, next);
    if (end == std::string::npos || end < body)
        return "(no heading " + next + " after " + heading + ")";
    return report.substr(body, end - body);
}

std::string Captured(const std::function<void(qeminfo_report&)>& write, qeminfo_report::Mode mode)
{
    std::FILE* file = std::tmpfile();
    if (!file)
        return "(no temporary file)";
    {
        qeminfo_report report;
        report.Attach(file, mode);
        write(report);
        // The stream is read back below, so Close has to leave it open; this function closes it.
        report.Close();
    }
    std::rewind(file);
    std::string text;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    std::fclose(file);
    return text;
}

std::optional<std::string> RunTool(const std::string& path, const std::vector<std::string>& arguments)
{
    if (!qemos::IsExecutableFile(path))
        return std::nullopt;
    int readFd = -1, writeFd = -1;
    if (qemos::CreatePipe(readFd, writeFd) != 0)
        return std::nullopt;
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int pid = -1;
    const int spawned = qemos::SpawnProcessRedirected(path, argv, -1, writeFd, pid);
    // The parent's copy of the write end must go first, or the read loop would never see the end
    // of the output.
    qemos::ClosePipe(writeFd);
    if (spawned != 0) {
        qemos::ClosePipe(readFd);
        return std::nullopt;
    }
    std::string text;
    char chunk[65536];
    long n;
    while ((n = qemos::ReadPipe(readFd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    qemos::ClosePipe(readFd);
    // Waiting comes after reading: a child with more output than the pipe holds would otherwise
    // block forever. The exit status is ignored.
    qemos::WaitProcess(pid);
    return text;
}

std::vector<std::string> Lines(const std::string& text)
{
    // A last line without an end is kept, and a final line feed adds no empty line: "a\r\n\nb"
    // gives "a", "" and "b".
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

PciBytes& PciBytes::Set8(int offset, std::uint32_t v)
{
    b[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(v);
    return *this;
}

PciBytes& PciBytes::Set16(int offset, std::uint32_t v)
{
    // Low byte first, as PCI stores it: 0x1f3c at 0 becomes 3c 1f. The offset isn't checked, so
    // offset + 1 must stay below 256.
    Set8(offset, v & 0xff);
    return Set8(offset + 1, v >> 8);
}

PciBytes& PciBytes::Set32(int offset, std::uint32_t v)
{
    Set16(offset, v & 0xffff);
    return Set16(offset + 2, v >> 16);
}

PciBytes PciBytes::Function(std::uint32_t vendor, std::uint32_t device, std::uint32_t classWord,
                            std::uint32_t revision, std::uint32_t headerType)
{
    PciBytes f;
    // The class word is spread over bytes 9 to 11, interface first: 0x060400 becomes 00 04 06.
    f.Set16(0, vendor).Set16(2, device).Set8(8, revision).Set8(9, classWord & 0xff);
    f.Set8(10, (classWord >> 8) & 0xff).Set8(11, classWord >> 16).Set8(14, headerType);
    return f;
}

std::string PciBytes::Hex() const
{
    std::string text;
    char two[3];
    for (std::uint8_t byte : b) {
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

std::string PciProfile(const std::vector<std::pair<std::string, PciBytes>>& functions, const std::string& extra)
{
    // extra has to come before the [pci] sections, or its lines would belong to one of those.
    std::string profile = "[raster 45]\nsize = 1920x1080\nfps = 25\ninterlace = 1\n"
                          "[device QEMDriver0]\nrasters = 45\nclock = manual\n" + extra;
    for (const auto& [address, bytes] : functions)
        profile += "[pci " + address + "]\nconfig = " + bytes.Hex() + "\n";
    return profile;
}

}  // namespace qeminfotest
