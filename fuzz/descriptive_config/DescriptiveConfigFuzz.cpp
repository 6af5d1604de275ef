// The descriptive-metadata configuration file: the bytes are the file, with
// a valid default file beside it for the fallback.
#include "models/DescriptiveConfig.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Scratch files go to $TMPDIR when it is set (CTest's corpus replays point
// it at a memory-backed folder, so that rewriting the file for every input
// does not wait for the disk), to /tmp otherwise.
std::string ScratchFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

bool Write(const std::string& path, const void* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Never destroyed, so that the exit handler that removes the files can
    // still read their names.
    static const std::string& base =
        *new std::string(ScratchFolder() + "/fuzz_descriptive_config_" + std::to_string(getpid()));
    static const std::string& primary = *new std::string(base + ".xml");
    static const std::string& fallback = *new std::string(base + "_default.xml");
    static const int removed = std::atexit([] {
        std::remove(primary.c_str());
        std::remove(fallback.c_str());
    });
    (void)removed;
    static const bool fallbackWritten = [] {
        const char text[] = "<metadata><quildo><data><section name=\"descriptive\"><meta id=\"a\"/></section></data>"
                            "<layout><section name=\"descriptive\"/></layout></quildo></metadata>";
        return Write(fallback, text, sizeof text - 1);
    }();
    if (!fallbackWritten || !Write(primary, data, size))
        return 0;
    QemCore::DescriptiveConfig config(QString::fromStdString(primary), QString::fromStdString(fallback), {});
    config.Load();
    for (const auto& item : config.GetMetadataTypes())
        (void)item->GetLocation(QemCore::DescriptiveFormatAs11).GetAs11Header();
    for (const auto& group : config.GetLayoutGroups())
        for (const auto& field : group->GetFields())
            (void)field->GetMetadataType();
    (void)config.GetMessage();
    return 0;
}
