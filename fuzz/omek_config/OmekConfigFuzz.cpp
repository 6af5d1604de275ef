// The media library's configuration reader: the input is written as a
// configuration file and read, which sends its section heads through every
// recogniser and its lines through the section handlers. The settings read
// must stay inside their limits.
//
// Every input is judged on its own: the settings of the core sections and
// the modules' flags start from their defaults for each one, so the order in
// which inputs arrive does not change what is checked and a failing input
// fails alone. The file is this process's own (mkstemp in the
// temporary folder, removed at exit), so no other process that happens to
// run at the same time can remove or change it.
#include "omek/codec/OmekFFMedia.h"
#include "omek/image/OmekGfl.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/OmekManifold.h"
#include "omek/io/omek_io.h"
#include "omek/kits/OmekMxfSmdk.h"
#include "omek/mxfclip/OmekFreeMxf.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The file the inputs are written to, made once per process.
class InputFile {
public:
    InputFile()
    {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "qem_fuzz_omek_config_XXXXXX").string();
        if (error)
            pattern = "/tmp/qem_fuzz_omek_config_XXXXXX";
        mFd = mkstemp(pattern.data());
        if (mFd >= 0)
            mPath = pattern;
    }
    ~InputFile()
    {
        if (mFd < 0)
            return;
        close(mFd);
        unlink(mPath.c_str());
    }

    // Replaces the file's content; false when the file system fails us.
    bool Write(const std::uint8_t* data, std::size_t size)
    {
        if (mFd < 0 || ftruncate(mFd, 0) != 0)
            return false;
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(mFd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    const char* Path() const { return mPath.c_str(); }

private:
    int mFd = -1;
    std::string mPath;
};

// Every setting a configuration line can change, back at its default.
void ResetSettings()
{
    GlobalOmekIoSettings() = OmekIoSettings();
    GlobalOmekCoreSettings() = OmekCoreSettings();
    GlobalOmekAvatarSettings() = OmekAvatarSettings();
    OmekManifold::GlobalSettings() = OmekManifold::Settings();
    OmekFFMedia::sDisableAutoopenFallback = true;
    OmekMxfSmdk::sDisableAutoopenFallback = false;
    OmekFreeMxf::sImxBottomFirstDisplay = false;
    OmekGfl::sOpenTga = false;
    OmekGfl::sOpenTiff = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static InputFile file;
    if (!file.Write(data, size))
        return 0;  // no file to read: nothing to judge
    ResetSettings();
    Check(OmekIo::Config(file.Path()));

    const OmekCoreSettings& core = GlobalOmekCoreSettings();
    Check(core.vdcpPredictions >= 64 && core.vdcpPredictions <= 150);
    Check(core.memorySize == -1 || (core.memorySize >= 0x40000000 && core.memorySize <= 0x2000000000));
    Check(core.fabricateVideoPatternCount >= 0 && core.fabricateVideoPatternCount <= 32);
    return 0;
}
