// The cipher key of the peer network fuzz targets: a key file with a fixed
// test key in a configuration folder of their own, made once per process and
// removed at its end. The enciphered seeds of the corpus use this key.
#pragma once

#include "cms/P2P/Cipher.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace p2pfuzz {

constexpr const char* kKeyHex = "00112233445566778899AABBCCDDEEFF";
constexpr const char* kIvHex = "0011223344556677";

inline std::string& keyFolder()
{
    static std::string folder;
    return folder;
}

inline void removeKeyFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(keyFolder(), ec);
}

inline void installKey()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "p2pfuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    keyFolder() = pattern;
    std::atexit(removeKeyFolder);
    setenv("QEM_COMMON_APPDATA", pattern.c_str(), 1);
    std::filesystem::create_directories(pattern + "/QEM");
    std::ofstream(cms::P2P::cipherKeyFilePath().toStdString())
        << "key=" << kKeyHex << "\niv=" << kIvHex << "\n";
    if (!cms::P2P::loadCipherKey())
        std::abort();
}

}  // namespace p2pfuzz
