// Properties: the conversion table, the two-level text form and the
// property operations of OmekIoExProp.

#include "omek/io/OmekIoExProp.h"
#include "omek/io/OmekPropertyContainer.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/mediaio/StubClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const char kCastFailure[] =
    "OmekIoExProp::GetProperty() - bad lexical cast: source type value could not be interpreted as target";

using PropertyClip = StubClip<OmekIoExProp>;

}  // namespace

// The container holds one value per case and each is read back as another type, so a failed read
// means the conversion was refused, not that the property is absent.
TEST(PropertyTest, ConversionTable)
{
    OmekPropertyContainer c;
    c.SetPropertyInt("i32", std::int32_t{-7});
    // 5000000000 is above 2147483647, so the 32-bit read must fail, while a double holds the value
    // exactly.
    c.SetPropertyInt("i64", std::int64_t{5000000000});
    c.SetPropertyDouble("two", 2.0);
    c.SetPropertyDouble("twoAndHalf", 2.5);
    c.SetPropertyDouble("quarter", 0.25);
    c.SetProperty("text", "12abc");
    c.SetProperty("number", "42");
    c.SetProperty("real", "1.5e3");
    c.SetProperty("exponentOnly", "1e");
    c.SetPropertyDouble("third", 1.0 / 3.0);
    c.SetPropertyDouble("minusInf", -std::numeric_limits<double>::infinity());
    c.SetProperty("nan", "NAN");
    // 1e19 is a whole number but lies above the 64-bit signed maximum of about 9.22e18, so it
    // tests the range check and not the fraction check.
    c.SetPropertyDouble("huge", 1e19);

    // Reads go by index, so the name is looked up first; a failed lookup is reported with the
    // property's name.
    auto index = [&](const char* name) {
        int i = -1;
        EXPECT_TRUE(c.Find(name, &i)) << name;
        return i;
    };
    std::string text;
    double d = 0;
    std::int64_t i64 = 0;
    std::int32_t i32 = 0;

    EXPECT_TRUE(c.GetProperty(index("i32"), &i64));
    EXPECT_EQ(i64, -7);
    EXPECT_TRUE(c.GetProperty(index("i32"), text));
    EXPECT_EQ(text, "-7");

    // The capture starts here and stays in force to the end of the test, so it also serves the
    // index check at the bottom.
    QemLog::Capture log;
    EXPECT_FALSE(c.GetProperty(index("i64"), &i32));
    EXPECT_TRUE(log.Has(kCastFailure));
    EXPECT_TRUE(c.GetProperty(index("i64"), &d));
    EXPECT_EQ(d, 5000000000.0);

    EXPECT_TRUE(c.GetProperty(index("two"), &i32));
    EXPECT_EQ(i32, 2);
    // A fraction alone does not decide the result: 2.5 is refused as an integer, while 0.25 is
    // accepted and gives 0.
    EXPECT_FALSE(c.GetProperty(index("twoAndHalf"), &i32));
    EXPECT_TRUE(c.GetProperty(index("quarter"), &i32));
    EXPECT_EQ(i32, 0);
    EXPECT_FALSE(c.GetProperty(index("huge"), &i64));
    // Seventeen significant digits are enough to read any double back unchanged, so the text form
    // loses nothing.
    EXPECT_TRUE(c.GetProperty(index("third"), text));
    EXPECT_EQ(text, "0.33333333333333331");
    EXPECT_TRUE(c.GetProperty(index("minusInf"), text));
    EXPECT_EQ(text, "-inf");

    // The leading digits of "12abc" do not count; the whole text has to be a number.
    EXPECT_FALSE(c.GetProperty(index("text"), &i32));
    EXPECT_FALSE(c.GetProperty(index("text"), &d));
    EXPECT_TRUE(c.GetProperty(index("number"), &i32));
    EXPECT_EQ(i32, 42);
    EXPECT_TRUE(c.GetProperty(index("real"), &d));
    EXPECT_EQ(d, 1500.0);
    // "1.5e3" equals 1500, yet the integer read refuses it: a text is not taken to an integer by
    // way of a double.
    EXPECT_FALSE(c.GetProperty(index("real"), &i64));
    EXPECT_FALSE(c.GetProperty(index("exponentOnly"), &d));
    EXPECT_TRUE(c.GetProperty(index("nan"), &d));
    // NaN is unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(d));

    // GetCount() is one past the last valid index.
    EXPECT_FALSE(c.GetProperty(c.GetCount(), text));
    EXPECT_TRUE(log.Has("vrel/omek/omek_io_ex_prop: OmekPropertyContainer::GetProperty - index out of range"));
    EXPECT_FALSE(c.GetProperty(-1, text));
}

TEST(PropertyTest, SettingAnExistingNameReplacesItsValueInPlace)
{
    OmekPropertyContainer c;
    c.SetProperty("a", "1");
    c.SetProperty("b", "2");
    // The second "a" keeps index 0 and the count stays 2; the stored type changes from text to
    // double with the value.
    c.SetPropertyDouble("a", 0.5);
    ASSERT_EQ(c.GetCount(), 2);
    std::string name;
    EXPECT_TRUE(c.GetPropertyName(name, 0));
    EXPECT_EQ(name, "a");
    EXPECT_TRUE(std::holds_alternative<double>(c.mProperties[0].value));
    EXPECT_FALSE(c.GetPropertyName(name, 2));
}

TEST(PropertyTest, TextFormSurvivesBothLevelsOfEscaping)
{
    std::string text;
    // The escape is a backslash and three octal digits: '=' is 075 and ',' is 054. The fixed
    // length keeps "\0751" readable as '=' followed by 1. The bare comma left in the result
    // separates the elements.
    EXPECT_TRUE(OmekPropertyContainer::ListToString(text, {"a=1", "b=x,y"}));
    EXPECT_EQ(text, "a\\0751,b\\075x\\054y");

    std::vector<std::string> list;
    EXPECT_TRUE(OmekPropertyContainer::StringToList(list, text.c_str()));
    EXPECT_EQ(list, (std::vector<std::string>{"a=1", "b=x,y"}));

    // What a sender writes: name, '=', escaped value; then the list form.
    std::string wire;
    // The value x,y=z is already escaped here. StringToList must undo the list level only; if it
    // decoded the value too, the element would hold two '=' signs and SetProperties would refuse
    // it.
    OmekPropertyContainer::ListToString(wire, {"b=x\\054y\\075z"});
    list.clear();
    ASSERT_TRUE(OmekPropertyContainer::StringToList(list, wire.c_str()));
    OmekPropertyContainer c;
    EXPECT_TRUE(c.SetProperties(list));
    std::string value;
    EXPECT_TRUE(c.GetProperty(0, value));
    EXPECT_EQ(value, "x,y=z");
}

TEST(PropertyTest, MalformedElementsFailAndKeepWhatWasSet)
{
    QemLog::Capture log;
    std::vector<std::string> list;
    EXPECT_TRUE(OmekPropertyContainer::StringToList(list, ""));
    // An empty text is a list of one empty element, not an empty list, and SetProperties refuses
    // that element below.
    EXPECT_EQ(list, std::vector<std::string>{""});
    list.clear();
    EXPECT_TRUE(OmekPropertyContainer::StringToList(list, "a,,b"));
    EXPECT_EQ(list.size(), 3u);

    OmekPropertyContainer c;
    EXPECT_FALSE(c.SetProperties({""}));
    EXPECT_TRUE(log.Has("vrel/omek/omek_io_ex_prop: OmekPropertyContainer::SetProperties - result.size() != 2"));
    // "b=1=2" splits into three parts and ends the call: "a" stays set and "c" is never reached,
    // hence a count of 1.
    EXPECT_FALSE(c.SetProperties({"a=1", "b=1=2", "c=3"}));
    EXPECT_EQ(c.GetCount(), 1);

    // A value that cannot be decoded to a text (it holds a NUL byte) is not
    // set, and the call reports the loss; the other elements are set.
    OmekPropertyContainer d;
    EXPECT_FALSE(d.SetProperties({"x=a\\000b", "y=2"}));
    EXPECT_TRUE(log.Has("vrel/omek/omek_io_ex_prop: OmekPropertyContainer::SetProperties - QemCore::FromTrigraph() failed"));
    EXPECT_EQ(d.GetCount(), 1);
    EXPECT_EQ(d.mProperties[0].name, "y");
}

TEST(PropertyTest, ClipAnswersPropertyOperationsFromItsContainer)
{
    PropertyClip clip;
    clip.mProperties.SetProperty("scene", "7");
    clip.mProperties.SetPropertyInt("take", std::int32_t{3});
    EXPECT_EQ(clip.GetPropertyCount(), 2);
    int index = -1;
    EXPECT_TRUE(clip.FindProperty("take", &index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(clip.FindProperty("missing", &index));
    // After a miss the index holds 2, not the earlier hit 1, so callers must go by the return
    // value.
    EXPECT_EQ(index, 2);
    int scene = 0;
    EXPECT_TRUE(clip.GetProperty("scene", &scene));
    EXPECT_EQ(scene, 7);
    std::string take;
    EXPECT_TRUE(clip.GetProperty(1, take));
    EXPECT_EQ(take, "3");
    EXPECT_FALSE(clip.GetProperty("missing", take));
    std::string name;
    EXPECT_TRUE(clip.GetPropertyName(0, name));
    EXPECT_EQ(name, "scene");
}
