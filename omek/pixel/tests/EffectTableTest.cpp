// The effect definition table: every effect of the table built from an
// option text that sets each of its parameters, and each value read back as
// written; queries with their answer buffers; unknown effects and
// parameters logged.

#include "omek/pixel/OmekEffect.h"
#include "omek/pixel/OmekEffectTable.h"
#include "omek/pixel/OmekLut.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string kLog = "vrel/omek/omek_effect: ";

// Files for the file-valued parameters, in a folder the effects may read.
class EffectFiles {
public:
    EffectFiles()
    {
        OmekEffectFiles::ClearFolders();
        OmekEffectFiles::AddFolder(mDir.Path());
        EXPECT_TRUE(qemtest::WriteFile(mDir.File("ramp.lut"), std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8)));
        std::string lut = "0 64 128 192 256 320 384 448 512 576 640 704 768 832 896 960 1023\n";
        for (int k = 0; k < OmekLut3dNodes; ++k)
            lut += "1 2 3\n";
        EXPECT_TRUE(qemtest::WriteFile(mDir.File("grade.3dl"), lut));
        EXPECT_TRUE(qemtest::WriteFile(mDir.File("mask.bin"), "mask"));
    }
    ~EffectFiles() { OmekEffectFiles::ClearFolders(); }
    std::string File(const char* name) const { return mDir.File(name); }

private:
    qemtest::TempDir mDir;
};

// The text form of a sample value of each type, and what reading it back
// must give.
struct Sample {
    std::string text;
    std::int64_t integer = 0;
    double real = 0;
    std::vector<unsigned char> bytes;  // blob contents
};

Sample SampleOf(int type, const EffectFiles& files)
{
    Sample s;
    switch (type) {
    case 0: s.text = "-7"; s.integer = -7; break;
    case 1: s.text = "1234567890123"; s.integer = 1234567890123LL; break;
    case 2:
    case 3:
    case 4: s.text = "2.5"; s.real = 2.5; break;
    case 5: s.text = "9"; s.real = 1.0; break;  // an increment reads 1.0 whatever its text
    case 6: s.text = "10.11.12.13"; s.integer = 0x10111213; break;
    case 7: s.text = "[1,2,255]"; s.bytes = {1, 2, 255}; break;
    case 8: {
        s.text = "[1,-2]";
        const std::int32_t words[2] = {1, -2};
        const auto* first = reinterpret_cast<const unsigned char*>(words);
        s.bytes.assign(first, first + 8);
        break;
    }
    case 10: s.text = "\"a\\054b:c\""; s.bytes = {'a', ',', 'b', ':', 'c', 0}; break;
    case 11:
    case 12: s.text = "fF"; s.integer = 255; break;
    case 13: s.text = "\"" + files.File("ramp.lut") + "\""; s.bytes = {1, 0, 0, 0, 2, 0, 0, 0}; break;
    case 14: {
        s.text = "[0.5,1.5]";
        const double reals[2] = {0.5, 1.5};
        const auto* first = reinterpret_cast<const unsigned char*>(reals);
        s.bytes.assign(first, first + 16);
        break;
    }
    case 15: s.text = "\"" + files.File("grade.3dl") + "\""; break;
    case 16: s.text = "\"" + files.File("mask.bin") + "\""; s.bytes = {'m', 'a', 's', 'k'}; break;
    case 17: s.text = "\"" + files.File("clip.meta") + "\""; break;
    }
    return s;
}

TEST(EffectTable, RowsAsListed)
{
    ASSERT_EQ(OmekEffectTableSize(), 748);
    std::map<int, int> types;
    const OmekEffectDefinition* table = OmekEffectTable();
    for (int row = 0; row < OmekEffectTableSize(); ++row) {
        EXPECT_EQ(table[row].index, row);
        ++types[table[row].type];
        // A row without parameter stands alone.
        if (!table[row].param) {
            EXPECT_NE(table[row].effect, nullptr) << row;
        }
    }
    const std::map<int, int> listed = {{-1, 14}, {0, 355}, {1, 24}, {2, 4},  {3, 231}, {4, 22},
                                       {5, 2},   {6, 26},  {7, 7},  {8, 4},  {10, 39}, {11, 5},
                                       {12, 4},  {13, 6},  {14, 1}, {15, 1}, {16, 2},  {17, 1}};
    EXPECT_EQ(types, listed);
    EXPECT_EQ(OmekEffectTableFind("VideoGenlockDelay"), 46);
    EXPECT_EQ(OmekEffectTableFind("metadata"), 747);
    EXPECT_EQ(OmekEffectTableFind("volume"), -1);
}

// Every effect, with every parameter given, parses and reads each value
// back as its text form says.
TEST(EffectTable, EveryEffectParsesItsParametersBack)
{
    EffectFiles files;
    const OmekEffectDefinition* table = OmekEffectTable();
    const int rows = OmekEffectTableSize();
    QemLog::Capture capture;
    for (int first = 0; first < rows;) {
        int last = first + 1;
        while (last < rows && !table[last].effect)
            ++last;
        const char* name = table[first].effect;
        const bool query = std::strncmp(name, "q_", 2) == 0;

        std::string options;
        for (int row = first; row < last; ++row)
            if (table[row].param)
                options += (options.empty() ? "" : ",") + std::string(table[row].param) + "=" +
                           SampleOf(table[row].type, files).text;
        OmekEffect effect(name, options.c_str(), 100);
        SCOPED_TRACE(std::string(name) + " " + options);
        ASSERT_TRUE(effect.IsValid());
        ASSERT_EQ(effect.GetType(), last - first);
        EXPECT_EQ(effect.IsQuery(), query);

        for (int i = 0; i < effect.GetType(); ++i) {
            const OmekEffectDefinition& def = table[first + i];
            EXPECT_EQ(effect.GetIndex(i), def.index);
            if (!def.param) {
                EXPECT_EQ(effect.GetParamName(i), nullptr);
                OmekEffectValue none;
                EXPECT_TRUE(effect.GetValue(none, i, 0.5));
                EXPECT_EQ(none.mType, -1);
                continue;
            }
            EXPECT_STREQ(effect.GetParamName(i), def.param);
            const Sample sample = SampleOf(def.type, files);
            OmekEffectValue value;
            ASSERT_TRUE(effect.GetValue(value, i, 0.5)) << def.param;
            switch (def.type) {
            case 0:
            case 6:
            case 11:
            case 12: EXPECT_EQ(value.value.i, sample.integer) << def.param; break;
            case 1: EXPECT_EQ(value.value.l, sample.integer) << def.param; break;
            case 2:
            case 3:
            case 4:
            case 5: EXPECT_EQ(value.value.d, sample.real) << def.param; break;
            case 15:
                EXPECT_EQ(value.mType, 7);
                EXPECT_EQ(value.mElems, OmekLut3dBytes);
                break;
            case 17:
                // No metadata source in this library: the call answers, the
                // value holds nothing.
                EXPECT_FALSE(value.mValid);
                break;
            default: {
                if (query && (def.type == 7 || def.type == 8 || def.type == 10)) {
                    // The answer buffer replaces what was written.
                    EXPECT_EQ(value.mElems, 256);
                    break;
                }
                ASSERT_NE(value.GetData(), nullptr) << def.param;
                ASSERT_GE(value.GetSize(), static_cast<int>(sample.bytes.size()));
                EXPECT_EQ(std::vector<unsigned char>(value.GetData(), value.GetData() + sample.bytes.size()),
                          sample.bytes)
                    << def.param;
            }
            }
        }
        first = last;
    }
    // Every option named a parameter.
    EXPECT_FALSE(capture.HasPart("unknown parameter"));
}

TEST(EffectTable, QueriesAndEffectsWithoutParameters)
{
    // A query adds every parameter even without options.
    OmekEffect format("q_videoformat", "", 100);
    ASSERT_TRUE(format.IsValid());
    ASSERT_EQ(format.GetType(), 4);
    const char* names[4] = {"width", "height1", "height2", "fps"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(format.GetParamName(i), names[i]);
        EXPECT_EQ(format.GetIndex(i), 20 + i);
        OmekEffectValue value;
        EXPECT_TRUE(format.GetValue(value, i, 0));  // no start-value check for a query
    }

    // Answer buffers by type: bytes and texts 256, integer arrays 1024 bytes.
    OmekEffect random("Q_RANDOM", nullptr, 100);
    OmekEffectValue value;
    ASSERT_TRUE(random.GetValue(value, 0, 0));
    EXPECT_EQ(value.mElems, 256);
    EXPECT_EQ(value.GetSize(), 256);
    OmekEffect frames("q_vtremulationdisplaylistframes", nullptr, 100);
    ASSERT_TRUE(frames.GetValue(value, 0, 0));
    EXPECT_EQ(value.GetSize(), 1024);

    // An effect without parameter is valid without options.
    OmekEffect play("vtrplay", nullptr, 100);
    ASSERT_TRUE(play.IsValid());
    ASSERT_EQ(play.GetType(), 1);
    EXPECT_EQ(play.GetIndex(0), 306);
    EXPECT_TRUE(play.GetValue(value, 0, 0.3));
    EXPECT_EQ(value.mType, -1);

    OmekEffect delay("VideoGenlockDelay", "hdelay=10,vdelay=2", 100);
    ASSERT_EQ(delay.GetType(), 2);
    EXPECT_EQ(delay.GetIndex(0), 46);
    EXPECT_EQ(delay.GetIndex(1), 47);
}

TEST(EffectTable, UnknownEffectsAndParametersAreLogged)
{
    QemLog::Capture capture;
    OmekEffect misspelt("videogenlockdelai", "hdelay=10", 100);
    EXPECT_FALSE(misspelt.IsValid());
    EXPECT_TRUE(capture.Has(kLog + "OmekEffect::OmekEffect - unknown effect name"));

    // A misspelt parameter is not added; with no parameter left the effect
    // is not valid.
    OmekEffect typo("videogenlockdelay", "hdelai=10", 100);
    EXPECT_FALSE(typo.IsValid());
    EXPECT_TRUE(capture.Has(kLog + "OmekEffect::OmekEffect - unknown parameter 'hdelai'"));
    OmekEffect partial("videogenlockdelay", "vdelay=3,start=5,extra=[1,2]", 100);
    ASSERT_EQ(partial.GetType(), 1);
    EXPECT_EQ(partial.GetIndex(0), 47);
    EXPECT_TRUE(capture.Has(kLog + "OmekEffect::OmekEffect - unknown parameter 'extra'"));
    EXPECT_FALSE(capture.HasPart("unknown parameter 'start'"));
}

}  // namespace
