// Header detection of a file on disk: the input names a file (up to its
// first line feed) and gives its first bytes (the rest). The file is written
// into a folder of this process under that name (with '/' made '_'), and
// OmekIo::Autodetect reads it back and offers the bytes to every registered
// module's header probe. The answer agrees with ProbeHeader on the bytes it
// read, which are the file's first 64 KiB; a name that names no file gives
// no answer.
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/omek_io.h"
#include "qemcore/Blob.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A folder of this process, removed at exit.
class Folder {
public:
    Folder()
    {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "qem_fuzz_autodetect_XXXXXX").string();
        if (error)
            pattern = "/tmp/qem_fuzz_autodetect_XXXXXX";
        if (mkdtemp(pattern.data()))
            mPath = pattern;
    }
    ~Folder()
    {
        std::error_code error;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, error);
    }
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

bool Same(const char* a, const char* b)
{
    return a == b || (a && b && std::strcmp(a, b) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool registered = (OmekFormats::RegisterAll(), true);
    (void)registered;
    static Folder folder;
    if (folder.Path().empty())
        return 0;

    std::size_t cut = 0;
    while (cut < size && data[cut] != '\n')
        ++cut;
    std::string name(reinterpret_cast<const char*>(data), cut);
    name = name.substr(0, name.find('\0')).substr(0, 200);
    for (char& c : name)
        if (c == '/')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name = "file";
    const std::uint8_t* bytes = cut < size ? data + cut + 1 : data + size;
    const std::size_t length = cut < size ? size - cut - 1 : 0;
    const std::string path = folder.Path() + "/" + name;
    if (!WriteFile(path, bytes, length))
        return 0;

    QemCore::Blob header;
    OmekErrorList errors;
    const char* key = OmekIo::Autodetect(path.c_str(), header, &errors);
    Check(header.size >= 0 && header.size <= 0x10000);
    if (key) {
        Check(header.size == static_cast<int>(std::min<std::size_t>(length, 0x10000)));
        Check(std::memcmp(header.data, bytes, static_cast<std::size_t>(header.size)) == 0);
        Check(Same(OmekIo::ProbeHeader(header, nullptr), key));
    }
    std::remove(path.c_str());
    Check(OmekIo::Autodetect((path + ".missing").c_str(), nullptr) == nullptr);
    return 0;
}
