// Replays a fuzz target's seed corpus without libFuzzer, so that every
// parser's seeds run under CTest in the default build. Each file is fed
// whole and, for files up to 4 KiB, as every one of its prefixes too: cut-off
// input is the most common way outside data goes wrong.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

void Feed(const std::vector<uint8_t>& bytes)
{
    // A heap copy of exactly the input size, so that reads past the end are
    // caught by sanitizers and valgrind.
    // Like libFuzzer, an empty input still comes with a valid pointer.
    std::vector<uint8_t> copy(bytes);
    static uint8_t none = 0;
    LLVMFuzzerTestOneInput(copy.empty() ? &none : copy.data(), copy.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    namespace fs = std::filesystem;
    size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> paths;
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    paths.push_back(entry.path());
        } else {
            paths.emplace_back(argv[i]);
        }
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 1;
            }
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            Feed(bytes);
            if (bytes.size() <= 4096)
                for (size_t n = 0; n < bytes.size(); ++n)
                    Feed(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
            ++files;
        }
    }
    std::printf("replayed %zu corpus files\n", files);
    return files > 0 ? 0 : 1;
}
