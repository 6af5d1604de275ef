// The client configuration of the local settings: its defaults and its XML
// form.
#include "broadcast/lib/values/LocalSettings.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

using bc::ClientConfig;

// The first two checks read the process-wide instance without loading anything, so no earlier test
// in the same process may leave a changed configuration in it.
TEST(LocalSettings, AudioStreamingIsOnUntilAFileSaysOtherwise)
{
    EXPECT_TRUE(bc::LocalSettings::Instance().GetClientConfig().mAudioStreaming);
    EXPECT_TRUE(bc::LocalSettings::Instance().GetClientConfig().mTooltipsEnabled);
    EXPECT_EQ(&bc::LocalSettings::Instance(), &bc::LocalSettings::Instance());
}

// A missing element gives the default, which is on. An element that is present counts as on only
// for the exact lowercase text, so TRUE and an empty tag both read as off.
TEST(LocalSettings, ClientConfigReadsOnlyExactTrue)
{
    struct Case {
        const char* xml;
        bool audio;
        bool tooltips;
    };
    const Case cases[] = {
        {"<clientconfig/>", true, true},
        {"<clientconfig><audiostreaming>false</audiostreaming></clientconfig>", false, true},
        {"<clientconfig><audiostreaming>TRUE</audiostreaming><tooltipsenabled>true</tooltipsenabled>"
         "</clientconfig>",
         false, true},
        {"<clientconfig><tooltipsenabled/></clientconfig>", true, false},
    };
    for (const Case& c : cases) {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QString::fromLatin1(c.xml)));
        ClientConfig config;
        // Starting from the opposite of the expected value means that a FromXml which left the
        // member alone would fail, even for the element without children.
        config.mAudioStreaming = !c.audio;
        config.FromXml(document.documentElement());
        EXPECT_EQ(config.mAudioStreaming, c.audio) << c.xml;
        EXPECT_EQ(config.mTooltipsEnabled, c.tooltips) << c.xml;
    }
    ClientConfig config;
    config.mAudioStreaming = false;
    // A null element acts like an empty one: the flag goes back to its default instead of keeping
    // the false set above.
    config.FromXml(QDomElement());
    EXPECT_TRUE(config.mAudioStreaming);
}

TEST(LocalSettings, ClientConfigWritesItsFlagsInPlace)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(
        QStringLiteral("<clientconfig><tooltipsenabled>x</tooltipsenabled><other>kept</other></clientconfig>")));
    QDomElement element = document.documentElement();
    ClientConfig config;
    config.mAudioStreaming = false;
    config.ToXml(element);
    // An indent of -1 adds no whitespace, so the text compares exactly. The existing flag is
    // rewritten where it stands, the unknown element survives, and the absent flag is appended
    // last.
    EXPECT_EQ(document.toString(-1).toStdString(),
              "<clientconfig><tooltipsenabled>true</tooltipsenabled><other>kept</other>"
              "<audiostreaming>false</audiostreaming></clientconfig>");
    ClientConfig back;
    back.FromXml(element);
    EXPECT_FALSE(back.mAudioStreaming);
    EXPECT_TRUE(back.mTooltipsEnabled);

    QDomElement detached;
    config.ToXml(detached);  // nothing to write into, nothing happens
    EXPECT_TRUE(detached.isNull());
}

}  // namespace
