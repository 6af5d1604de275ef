// LUT files and byte files of effects: each 3D LUT form written from a known
// formula and read back into the 17-node grid, raw LUT and byte files, the
// sharing through the caches and their purge, the folders that effect
// files must lie in, and the enciphered form read through the decrypt
// program with the key on its input.

#include "omek/pixel/OmekEffect.h"
#include "omek/pixel/OmekLut.h"
#include "omek/pixel/OmekRoCache.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

const std::string kLog = "vrel/omek/omek_effect: ";

class LutFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        OmekEffectFiles::ClearFolders();
        OmekEffectFiles::AddFolder(mDir.Path());
    }
    void TearDown() override
    {
        OmekEffectFiles::ClearFolders();
        OmekEffectFiles::SetDecryptKey("");
        OmekEffectFiles::SetDecryptProgram("");
    }
    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = mDir.File(name);
        EXPECT_TRUE(qemtest::WriteFile(path, content));
        return path;
    }
    // The grid of a 3D LUT effect on the file, or empty.
    std::vector<std::uint16_t> Load3d(const std::string& path, const std::string& more = "")
    {
        OmekEffect effect("colormanagement3dlut", ("file=\"" + path + "\"" + more).c_str(), 10);
        OmekEffectValue value;
        if (!effect.IsValid() || !effect.GetValue(value, 0) || value.mType != 7 || value.mElems != OmekLut3dBytes)
            return {};
        const auto* words = reinterpret_cast<const std::uint16_t*>(value.GetData());
        return std::vector<std::uint16_t>(words, words + OmekLut3dWords);
    }

    qemtest::TempDir mDir;
};

// The ramp the fixtures are written from: component value of grid index i
// at a top value.
unsigned Ramp(int i, unsigned top)
{
    return static_cast<unsigned>((i * top + 8) / 16);
}

// A .3dl text: data line k holds R G B of (r, g, b) = (k div 289, k div 17
// mod 17, k mod 17), so r runs slowest in the file.
std::string Text3dl(unsigned top, const std::string& comments, int nodes = 17, int lines = OmekLut3dNodes)
{
    std::string text = comments;
    for (int i = 0; i < nodes; ++i)
        text += std::to_string(Ramp(i, 1023)) + (i + 1 < nodes ? " " : "\r\n");
    text += "\n";
    for (int k = 0; k < lines; ++k) {
        const int r = k / 289, g = k / 17 % 17, b = k % 17;
        text += std::to_string(Ramp(r, top)) + "\t" + std::to_string(Ramp(g, top)) + " " +
                std::to_string(Ramp(b, top)) + "\n";
    }
    return text;
}

// Every node (a fastest, then b, then c) holds the ramp of its indices,
// shifted, in the word order of the .3dl form: w0 = G, w1 = B, w2 = R.
void ExpectRampGrid(const std::vector<std::uint16_t>& grid, unsigned top, int shift)
{
    ASSERT_EQ(grid.size(), static_cast<std::size_t>(OmekLut3dWords));
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b) {
                const int node = r + 17 * b + 289 * g;
                ASSERT_EQ(grid[3 * node], static_cast<std::uint16_t>(Ramp(g, top) << shift)) << node;
                ASSERT_EQ(grid[3 * node + 1], static_cast<std::uint16_t>(Ramp(b, top) << shift)) << node;
                ASSERT_EQ(grid[3 * node + 2], static_cast<std::uint16_t>(Ramp(r, top) << shift)) << node;
            }
}

TEST_F(LutFiles, ThreeDlFollowsItsRangeComments)
{
    // Without range comments 10-bit output, shifted by 6; a file name in
    // capitals is recognised.
    ExpectRampGrid(Load3d(Write("plain.3DL", Text3dl(1023, ""))), 1023, 6);
    ExpectRampGrid(Load3d(Write("twelve.3dl", Text3dl(4095, "# Input Range -> 1023\n# OUTPUT RANGE -> 4095\n"))),
                   4095, 4);
    ExpectRampGrid(Load3d(Write("sixteen.3dl", Text3dl(65535, "#   output range: 0 -> 65535\n"))), 65535, 0);

    // Data line k: the first in node 0, the second in node 17, the 18th in
    // node 289, the 290th in node 1.
    std::string text = Text3dl(1023, "");
    const auto grid = Load3d(Write("order.3dl", text));
    ASSERT_FALSE(grid.empty());
    EXPECT_EQ(grid[3 * 17 + 1], Ramp(1, 1023) << 6);   // line 1: b = 1 in w1
    EXPECT_EQ(grid[3 * 289], Ramp(1, 1023) << 6);      // line 17: g = 1 in w0
    EXPECT_EQ(grid[3 * 1 + 2], Ramp(1, 1023) << 6);    // line 289: r = 1 in w2
}

TEST_F(LutFiles, ThreeDlRefusals)
{
    QemLog::Capture capture;
    EXPECT_TRUE(Load3d(Write("sixteen.3dl", Text3dl(1023, "", 16))).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_3dl - nodes != 17"));
    EXPECT_TRUE(Load3d(Write("eighteen.3dl", Text3dl(1023, "", 18))).empty());
    EXPECT_TRUE(Load3d(Write("short.3dl", Text3dl(1023, "", 17, 4912))).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_3dlut - get_3dl() failed"));
    std::string negative = Text3dl(1023, "");
    negative.replace(negative.find("\n0\t0 0\n"), 7, "\n0\t-5 0\n");
    EXPECT_TRUE(Load3d(Write("negative.3dl", negative)).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_3dl - invalid input for grn"));
    EXPECT_TRUE(Load3d(Write("tiny.3dl", "0 1")).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_3dl - bytes < 4"));

    // A value past the output range is kept, shifted, with the bits above
    // 16 lost.
    std::string wide = Text3dl(1023, "");
    wide.replace(wide.find("\n0\t0 0\n"), 7, "\n2000\t0 0\n");
    const auto grid = Load3d(Write("wide.3dl", wide));
    ASSERT_FALSE(grid.empty());
    EXPECT_EQ(grid[2], static_cast<std::uint16_t>(2000u << 6));
}

std::string LookHex(float f)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &f, 4);  // the machine is little-endian
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02x%02X%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

TEST_F(LutFiles, LookResamplesByNearestNode)
{
    // Size 33: source nodes 0, 2, ..., 32 land on the 17 output nodes. Node
    // (i, j, l) of the file (i slowest) holds (i, j, l) / 32; below 0 and
    // above 1 are clamped.
    const int size = 33;
    std::string text = "<?xml version=\"1.0\"?>\n<look><LUT>\n<size>\"33\"</size>\n<data>\"";
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            for (int l = 0; l < size; ++l) {
                const float f0 = i == 0 && j == 0 && l == 0 ? -0.5f : i / 32.0f;
                const float f2 = i == size - 1 ? 1.5f : l / 32.0f;
                text += LookHex(f0) + " " + LookHex(j / 32.0f) + "\r\n" + LookHex(f2) + "\t";
            }
    text += "\"</data></LUT></look>\n";
    const auto grid = Load3d(Write("grade.LOOK", text));
    ASSERT_EQ(grid.size(), static_cast<std::size_t>(OmekLut3dWords));
    const auto convert = [](float f) {
        return f >= 1 ? 65535u : static_cast<unsigned>(static_cast<double>(f) * 65535);
    };
    for (int a = 0; a < 17; ++a)
        for (int b = 0; b < 17; ++b)
            for (int c = 0; c < 17; ++c) {
                const int node = 17 * c + 289 * b + a;
                const int i = 2 * a, j = 2 * b, l = 2 * c;
                const float f0 = i == 0 && j == 0 && l == 0 ? 0.0f : i / 32.0f;
                const float f2 = i == size - 1 ? 1.0f : l / 32.0f;
                ASSERT_EQ(grid[3 * node], convert(j / 32.0f)) << node;
                ASSERT_EQ(grid[3 * node + 1], convert(f0)) << node;
                ASSERT_EQ(grid[3 * node + 2], convert(f2)) << node;
            }
}

TEST_F(LutFiles, LookRefusals)
{
    QemLog::Capture capture;
    EXPECT_TRUE(Load3d(Write("small.look", "<LUT><size>\"16\"<data>\"0000803F\"</LUT>")).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_look - size < 17"));
    EXPECT_TRUE(Load3d(Write("none.look", "<look><size>\"17\"</look>")).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_look - !char const* const  p_lut = strstr( p_look, \"<LUT>\" )"));
    // A size that the file cannot hold is refused before anything is
    // allocated for it.
    EXPECT_TRUE(Load3d(Write("huge.look", "<LUT><size>\"4000000000\"<data>\"0000803F\"</LUT>")).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_look - ok && tmp_filled < tmp_elements"));
    std::string bad = "<LUT><size>\"17\"<data>\"";
    for (int v = 0; v < 3 * OmekLut3dNodes; ++v)
        bad += v == 100 ? "0000803G " : "0000803F ";
    EXPECT_TRUE(Load3d(Write("bad.look", bad + "\"")).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_look - malformed node"));
    EXPECT_TRUE(capture.Has(kLog + "get_3dlut - get_look() failed"));
}

// LUT3D values lines: a b c with a slowest in the file; the grid takes them
// as w0 = b, w1 = c, w2 = a.
std::string TextLut3d(bool twelve)
{
    std::string text = "<?xml version='1.0'?>\n";
    text += twelve ? "<LUT3D BitDepth='12' Size='17'>\r\n" : "<LUT3D Size='17'>\r\n";
    text += "<name>grade</name>\n<values>\n";
    for (int k = 0; k < OmekLut3dNodes; ++k)
        text += std::to_string(k / 289 * 100) + " " + std::to_string(k / 17 % 17 * 100) + " " +
                std::to_string(k % 17 * 100) + "\n";
    return text + "</values>\n</LUT3D>\n";
}

TEST_F(LutFiles, Lut3dAndEkdcText)
{
    for (const bool twelve : {false, true}) {
        const auto grid = Load3d(Write(twelve ? "grade12.xml" : "grade16.xml", TextLut3d(twelve)));
        ASSERT_EQ(grid.size(), static_cast<std::size_t>(OmekLut3dWords));
        const int shift = twelve ? 4 : 0;
        for (int k = 0; k < OmekLut3dNodes; k += 37) {
            const int node = 17 * (k % 17) + 289 * (k / 17 % 17) + k / 289;
            EXPECT_EQ(grid[3 * node], static_cast<std::uint16_t>((k / 17 % 17 * 100) << shift));
            EXPECT_EQ(grid[3 * node + 1], static_cast<std::uint16_t>((k % 17 * 100) << shift));
            EXPECT_EQ(grid[3 * node + 2], static_cast<std::uint16_t>((k / 289 * 100) << shift));
        }
    }
    QemLog::Capture capture;
    std::string broken = TextLut3d(false);
    broken.replace(broken.find("\n100 200 300\n"), 13, "\n100 200\n");
    EXPECT_TRUE(Load3d(Write("broken.xml", broken)).empty());
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::get_3dlut() load failed"));

    // EKDC: the header, its comments, one skipped line, then the nodes in
    // file order as 12-bit values.
    std::string ekdc = "#EKDC3DLUT\n# made by a test\n17 17 17\n";
    for (int k = 0; k < OmekLut3dNodes; ++k)
        ekdc += std::to_string(k % 4096) + " " + std::to_string((k * 7) % 4096) + " 4095\n";
    const auto grid = Load3d(Write("grade.ekdc", ekdc));
    ASSERT_EQ(grid.size(), static_cast<std::size_t>(OmekLut3dWords));
    for (int k = 0; k < OmekLut3dNodes; k += 41) {
        EXPECT_EQ(grid[3 * k], static_cast<std::uint16_t>((k % 4096) << 4));
        EXPECT_EQ(grid[3 * k + 1], static_cast<std::uint16_t>(((k * 7) % 4096) << 4));
        EXPECT_EQ(grid[3 * k + 2], 4095 << 4);
    }
    EXPECT_TRUE(Load3d(Write("short.ekdc", ekdc.substr(0, ekdc.size() / 2))).empty());
    std::string negative = ekdc;
    negative.replace(negative.find("\n5 35 4095\n"), 12, "\n5 -35 4095\n");
    EXPECT_TRUE(Load3d(Write("negative.ekdc", negative)).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_3dlut - negative value"));
    // A line of 255 characters ends the reading.
    EXPECT_TRUE(Load3d(Write("long.ekdc", "#EKDC3DLUT\n\n" + std::string(300, ' ') + "\n" +
                                              ekdc.substr(ekdc.find("17 17 17\n") + 9)))
                    .empty());
}

TEST_F(LutFiles, RawLutFiles)
{
    QemLog::Capture capture;
    OmekEffect three("lutrgba", ("file=" + Write("three.lut", "abc")).c_str(), 10);
    OmekEffectValue value;
    EXPECT_FALSE(three.GetValue(value, 0));
    EXPECT_TRUE(capture.Has(kLog + "get_lut - bytes < 4"));
    EXPECT_TRUE(capture.Has(kLog + "get_lut - !OmekOption( \"magic\", magic, p + n ) || magic <= 0"));

    OmekEffect ten("lutrgba", ("file=" + Write("ten.lut", "0123456789") + ",magic=3").c_str(), 10);
    ASSERT_TRUE(ten.GetValue(value, 0));
    EXPECT_EQ(value.mType, 8);
    EXPECT_EQ(value.mElems, 2);
    EXPECT_EQ(std::string(value.GetData(), 8), "01234567");
}

TEST_F(LutFiles, EqualPathAndMagicShareOneCopy)
{
    const std::string path = Write("shared.3dl", Text3dl(1023, ""));
    const auto data = [&](const std::string& options) {
        auto* effect = new OmekEffect("colormanagement3dlut", ("file=\"" + path + "\"" + options).c_str(), 10);
        OmekEffectValue value;
        EXPECT_TRUE(effect->GetValue(value, 0));
        const char* bytes = value.GetData();
        return std::make_pair(std::unique_ptr<OmekEffect>(effect), bytes);
    };
    const auto a = data(",magic=41");
    const auto b = data(",magic=41");
    const auto c = data(",magic=42");
    const auto d = data("");
    const auto e = data("");
    EXPECT_EQ(a.second, b.second);
    EXPECT_NE(a.second, c.second);
    EXPECT_NE(d.second, e.second);
    EXPECT_NE(d.second, a.second);
}

TEST(LutCache, The128thInsertPurgesWhatNobodyHolds)
{
    OmekRoCache cache;
    const auto blob = [](char c) {
        QemCore::Blob b;
        b.Request(16)[0] = c;
        return QemCore::MtRoBlobPtr(b);
    };
    QemCore::MtRoBlobPtr kept = blob('k');
    EXPECT_TRUE(cache.Insert("kept", 1, &kept));
    for (int i = 0; i < 126; ++i) {
        const QemCore::MtRoBlobPtr dropped = blob('d');
        EXPECT_TRUE(cache.Insert("dropped", i + 2, &dropped));
    }
    EXPECT_EQ(cache.Size(), 127u);
    QemLog::Capture capture;
    const QemCore::MtRoBlobPtr last = blob('l');
    EXPECT_TRUE(cache.Insert("last", 1, &last));  // the 128th insert
    EXPECT_EQ(cache.Size(), 2u);
    QemCore::MtRoBlobPtr found;
    EXPECT_TRUE(cache.Find(found, "kept", 1));
    EXPECT_EQ(found.Get()->data[0], 'k');
    EXPECT_FALSE(cache.Find(found, "dropped", 2));
    EXPECT_EQ(found.Get(), nullptr);
    EXPECT_TRUE(cache.Find(found, "last", 1));

    // The same key again replaces the entry.
    const QemCore::MtRoBlobPtr again = blob('a');
    EXPECT_TRUE(cache.Insert("last", 1, &again));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_rocache: OmekRoCache::Insert - mCache.insert() detected existing key, "
                            "overwriting value"));
    EXPECT_TRUE(cache.Find(found, "last", 1));
    EXPECT_EQ(found.Get()->data[0], 'a');
    EXPECT_FALSE(cache.Insert("x", 1, nullptr));
}

TEST_F(LutFiles, FilesOnlyFromTheConfiguredFolders)
{
    qemtest::TempDir elsewhere;
    const std::string outside = elsewhere.File("grade.3dl");
    ASSERT_TRUE(qemtest::WriteFile(outside, Text3dl(1023, "")));
    ASSERT_TRUE(qemtest::WriteFile(elsewhere.File("ten.lut"), "0123456789"));
    std::filesystem::create_symlink(outside, mDir.File("link.3dl"));

    QemLog::Capture capture;
    EXPECT_TRUE(Load3d(outside).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_3dlut - file outside the effect folders"));
    // Neither a way up nor a link leads out.
    EXPECT_TRUE(Load3d(mDir.Path() + "/../" + std::filesystem::path(elsewhere.Path()).filename().string() +
                       "/grade.3dl")
                    .empty());
    EXPECT_TRUE(Load3d(mDir.File("link.3dl")).empty());
    OmekEffect raw("lutrgba", ("file=" + elsewhere.File("ten.lut")).c_str(), 10);
    OmekEffectValue value;
    EXPECT_FALSE(raw.GetValue(value, 0));
    EXPECT_TRUE(capture.Has(kLog + "get_lut - file outside the effect folders"));
    OmekEffect mask("burninimage", ("image=" + elsewhere.File("ten.lut")).c_str(), 10);
    EXPECT_TRUE(mask.GetValue(value, 0, 0));
    EXPECT_EQ(value.mType, 16);  // still the path; tried again at the next call
    EXPECT_TRUE(capture.Has(kLog + "get_bytefile - file outside the effect folders"));

    // With no folder configured nothing is read.
    OmekEffectFiles::ClearFolders();
    EXPECT_TRUE(Load3d(Write("inside.3dl", Text3dl(1023, ""))).empty());
    OmekEffectFiles::AddFolder(mDir.Path());
    EXPECT_FALSE(Load3d(mDir.File("inside.3dl")).empty());
}

TEST_F(LutFiles, ByteFilesLoadAtTheFirstValue)
{
    OmekEffect mask("burninimage", ("index=2,image=\"" + Write("mask.bin", "mask bytes") + "\"").c_str(), 10);
    ASSERT_EQ(mask.GetType(), 2);
    OmekEffectValue value;
    ASSERT_TRUE(mask.GetValue(value, 1, 0));
    EXPECT_EQ(value.mType, 7);
    EXPECT_EQ(value.mElems, 10);
    EXPECT_EQ(std::string(value.GetData(), 10), "mask bytes");

    // Past the first 128 KiB the whole file is read.
    std::string big(200000, 'x');
    big.back() = 'y';
    OmekEffect large("burninimage", ("image=" + Write("large.bin", big)).c_str(), 10);
    ASSERT_TRUE(large.GetValue(value, 0, 0));
    ASSERT_EQ(value.mElems, 200000);
    EXPECT_EQ(value.GetData()[199999], 'y');

    // An MXF file without "imageid" keeps the bytes read from it.
    const std::string mxf = std::string("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01", 13) + "rest";
    OmekEffect subtitle("burninimage", ("image=" + Write("subs.mxf", mxf)).c_str(), 10);
    QemLog::Capture capture;
    ASSERT_TRUE(subtitle.GetValue(value, 0, 0));
    EXPECT_EQ(std::string(value.GetData(), value.mElems), mxf);
    EXPECT_TRUE(capture.Has(kLog + "get_bytefile - get_bytefile - !OmekOption( \"imageid\" )"));
}

TEST_F(LutFiles, ASharedChainIsReadAndLetGoOnManyThreads)
{
    const std::string mask = Write("mask.bin", "mask bytes");
    const std::string lut = "file=\"" + Write("grade.3dl", Text3dl(1023, "")) + "\",magic=78";
    auto* head = new OmekEffect("burninimage", ("image=" + mask + ",magic=77").c_str(), 10);
    head->Append(new OmekEffect("colormanagement3dlut", lut.c_str(), 10));
    std::atomic<int> loaded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        OmekEffect* linked = OmekEffect::Link(head);
        threads.emplace_back([linked, &lut, &loaded] {
            for (int i = 0; i < 25; ++i) {
                OmekEffectValue image, grid, other;
                if (linked->GetValue(image, 0, 0) && image.mType == 7 && image.mElems == 10 &&
                    linked->GetNext()->GetValue(grid, 0, 0.5) && grid.mElems == OmekLut3dBytes)
                    ++loaded;
                // Effects made meanwhile share the cached grid.
                OmekEffect again("colormanagement3dlut", lut.c_str(), 10);
                if (again.GetValue(other, 0) && other.GetData() != grid.GetData())
                    --loaded;
            }
            OmekEffect::Unlink(linked);
        });
    }
    head->Unlink();  // the last thread to let go destroys the chain
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(loaded.load(), 100);
}

TEST_F(LutFiles, EncipheredLutsGetTheKeyThroughTheChildsInput)
{
    // A decrypt stand-in: one argument (the file), the key on its input; it
    // prints the file when the key is right and nothing otherwise.
    const std::string program = Write("decrypt", "#!/bin/sh\n[ $# -eq 1 ] || exit 1\nread -r key || true\n"
                                                 "[ \"$key\" = \"lut key 7\" ] && /bin/cat \"$1\"\nexit 0\n");
    chmod(program.c_str(), 0700);
    OmekEffectFiles::SetDecryptProgram(program);
    const std::string path = Write("grade.E3D", Text3dl(4095, "# OUTPUT RANGE -> 4095 ##\n"));

    QemLog::Capture capture;
    EXPECT_TRUE(Load3d(path).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_e3d - no decrypt key configured"));

    const std::string keyFile = Write("lut.key", "lut key 7\n");
    ASSERT_TRUE(OmekEffectFiles::SetDecryptKeyFile(keyFile));
    ExpectRampGrid(Load3d(path), 4095, 4);
    OmekEffectFiles::SetDecryptKey("wrong");
    EXPECT_TRUE(Load3d(path).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_3dlut - get_e3d() failed"));
    EXPECT_FALSE(capture.HasPart("lut key 7"));
    EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);

    EXPECT_TRUE(Load3d(Write("empty.e3d", "")).empty());
    EXPECT_TRUE(capture.Has(kLog + "get_e3d - length <= 0 || length > 10 * 1024 * 1024"));
}

}  // namespace
