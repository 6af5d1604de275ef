// Names a user types in the bext chunk of the WAVE and RF64 files we write:
// the description (256 bytes) and originator (32 bytes) fields hold the
// whole characters that fit, at the offsets EBU Tech 3285 gives them; ffprobe
// reads them back; the scene, take and tape names of the description come
// back through our reader as whole characters of at most 31 bytes.
#include "omek/container/OmekWave.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wavenamestest {

std::uint32_t Le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// The content of the first chunk of that ID in a RIFF or RF64 file.
std::string ChunkOf(const std::string& file, const char* id)
{
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = Le32(file, at + 4);
        if (file.compare(at, 4, id) == 0)
            return file.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return std::string();
}

TEST(WaveNames, BextNamesHoldWholeCharactersAndReadBack)
{
    OmekFormatRegistry::Register(OmekWaveFormat());
    OmekFormatRegistry::Register(OmekRf64Format());
    qemtest::TempDir dir;
    const std::vector<int> silence(4800 * 2, 0);
    int index = 0;
    for (const char* type : {"wav", "rf64"}) {
        for (const qemtest::TypedName& typed : qemtest::TypedNames()) {
            SCOPED_TRACE(std::string(type) + ": " + typed.label);
            // Option values stand between double quotes: they hold none.
            std::string name = typed.text;
            name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
            // The description: the name, then scene, take and tape lines
            // (each name longer than their 31-byte fields where it can be),
            // and the name again until it passes the field's 256 bytes.
            std::string description = name + "\naSCENE=" + name + "\r\naTAKE=" + name + "\naTAPE=" + name + "\n";
            while (description.size() <= 300)
                description += name + " ";
            const std::string path = dir.File(std::to_string(++index) + "." + type);
            {
                std::unique_ptr<OmekIo> clip(OmekIo::New(type));
                ASSERT_TRUE(clip);
                ASSERT_TRUE(clip->CreateSequence(path.c_str(), ("count=-1,channels=2,bits=24,description=\"" +
                                                                description + "\",originator=\"" + name + "\"")
                                                                   .c_str()));
                ASSERT_TRUE(clip->SaveAudioFrames(0, 4800, 2, 0, silence.data(), static_cast<int>(silence.size() * 4)));
                ASSERT_TRUE(clip->SaveAudioFramesFlush());
            }
            const std::string bext = ChunkOf(qemtest::ReadFile(path), "bext");
            ASSERT_GE(bext.size(), 602u);
            const std::string stored = bext.substr(0, 256);
            const std::string expected = qemtest::WholeCharacters(description, 256);
            EXPECT_EQ(stored.substr(0, expected.size()), expected);
            EXPECT_EQ(stored.substr(expected.size()), std::string(256 - expected.size(), '\0'));
            const std::string originator = bext.substr(256, 32);
            const std::string expectedOriginator = qemtest::WholeCharacters(name, 32);
            EXPECT_EQ(originator.substr(0, expectedOriginator.size()), expectedOriginator);
            EXPECT_EQ(originator.substr(expectedOriginator.size()), std::string(32 - expectedOriginator.size(), '\0'));

            // ffprobe takes the description as the comment, the originator
            // as encoded_by.
            const std::string tags = qemtest::CommandOutput(
                "ffprobe -v error -show_entries format_tags=encoded_by -of default=nw=1:nk=1 " +
                qemtest::ShellQuoted(path));
            EXPECT_EQ(tags, expectedOriginator + "\n");
            const std::string comment = qemtest::CommandOutput(
                "ffprobe -v error -show_entries format_tags=comment -of default=nw=1:nk=1 " +
                qemtest::ShellQuoted(path));
            EXPECT_EQ(comment, expected + "\n");

            std::unique_ptr<OmekIo> clip(OmekIo::New(type));
            ASSERT_TRUE(clip && clip->OpenSequenceEx(path.c_str(), 0, -1, "", false));
            auto* props = dynamic_cast<OmekIoExProp*>(clip.get());
            ASSERT_NE(props, nullptr);
            // A key whose line lies beyond the stored 256 bytes is not read.
            for (const char* key : {"BroadcastAudioSceneName", "BroadcastAudioTakeName", "BroadcastAudioTapeName"}) {
                SCOPED_TRACE(key);
                const std::string line = std::string(key).find("Scene") != std::string::npos ? "aSCENE="
                                         : std::string(key).find("Take") != std::string::npos ? "aTAKE="
                                                                                              : "aTAPE=";
                const std::size_t at = expected.find(line);
                const bool ended = at != std::string::npos && expected.find_first_of("\r\n", at) != std::string::npos;
                std::string value;
                EXPECT_EQ(props->GetProperty(key, value), ended);
                if (ended) {
                    EXPECT_EQ(value, qemtest::WholeCharacters(name, 31));
                    EXPECT_TRUE(qemtest::IsWellFormedUtf8(value));
                }
            }
        }
    }
    OmekFormatRegistry::Unregister(OmekRf64Format());
    OmekFormatRegistry::Unregister(OmekWaveFormat());
}

}  // namespace wavenamestest
