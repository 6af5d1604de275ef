// Channel values: the base value's defaults and what the channel-state
// value derives from a status text.
#include "broadcast/view/ViewChannelValue.h"

#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using bc::ViewChannelValueBase;
using bc::ViewChannelValueChannelState;

// The fallback colour: the base value uses it for operation and group, the channel-state value for
// operations without a colour of their own.
const QColor kGrey(167, 175, 190);

class ViewChannelValueTest : public viewtest::ViewerTest {
protected:
    // Built with a null interface, so the text is the single source of the value and no engine is
    // needed.
    static ViewChannelValueChannelState Value(const std::string& text)
    {
        return ViewChannelValueChannelState(nullptr, text);
    }
};

TEST_F(ViewChannelValueTest, BaseValueGivesTheDefaults)
{
    ViewChannelValueBase value;
    EXPECT_FALSE(value.Update());
    // The base value refuses even a well-formed status text, so the defaults below hold after both
    // calls. They differ from those of a channel-state value without data, which has channel
    // number 0 and an empty operation text.
    EXPECT_FALSE(value.Update("state=InUse"));
    EXPECT_EQ(value.GetStateText(), "OFFLINE");
    EXPECT_EQ(value.GetOperationText(), "---");
    EXPECT_EQ(value.GetTimecodeTypeText(), "Internal TC");
    EXPECT_EQ(value.GetTimecodeType(), 1);
    EXPECT_EQ(value.GetChannelNumber(), -1);
    EXPECT_TRUE(value.GetChannelName().isEmpty());
    EXPECT_TRUE(value.GetServerAddress().isEmpty());
    EXPECT_EQ(value.GetOperationColor(), kGrey);
    EXPECT_EQ(value.GetGroupColor(), kGrey);
    EXPECT_EQ(value.GetSyncText(), "Unknown");
    EXPECT_TRUE(value.GetServerTime().isNull());
    EXPECT_FALSE(value.IsInUse());
    EXPECT_FALSE(value.IsActive());
    EXPECT_FALSE(value.IsGrouped());
    EXPECT_TRUE(value.GetStorageInfo().isEmpty());
}

TEST_F(ViewChannelValueTest, StateTextAndInUseTexts)
{
    struct Case {
        const char* text;
        const char* stateText;
        bool inUse;
        bool active;
    };
    // A display text wins over the mode's own name, and without a mode the text is IN USE. Zombie
    // counts as in use but reads DISCONNECTED. Active needs in use and an operation other than
    // Stop: the third case names no operation and is still active, while the Free case stays
    // inactive despite Play.
    const Case cases[] = {
        {"state=InUse,opmode=Playout,operation=Play", "PLAYOUT", true, true},
        {"state=InUse,operation=Stop", "IN USE", true, false},
        {"state=InUse,opmode=Ingest,opmodedisplay=\"Aufnahme\"", "Aufnahme", true, true},
        {"state=Zombie,opmode=Playout,operation=Record", "DISCONNECTED", true, true},
        {"state=Free,opmode=Playout,operation=Play", "FREE", false, false},
        {"state=Init", "INIT", false, false},
    };
    // The same tail goes behind each case, so differences in the clip, user and timecode texts
    // come from the state alone. OmekTcLtc gives the number 3 in all cases but the text LTC only
    // while in use.
    const std::string rest = ",clipname=\"news\",clipformatdisplay=\"XDCAM HD\",cousername=\"anna\","
                             "cliptctype=OmekTcLtc,siip=\"10.0.0.5\",siport=4712";
    for (const Case& c : cases) {
        const ViewChannelValueChannelState value = Value(c.text + rest);
        EXPECT_EQ(value.GetStateText(), c.stateText) << c.text;
        EXPECT_EQ(value.IsInUse(), c.inUse) << c.text;
        EXPECT_EQ(value.IsActive(), c.active) << c.text;
        // Clip, user, operation and timecode texts only while in use.
        EXPECT_EQ(value.GetClipName(), c.inUse ? "news" : "") << c.text;
        EXPECT_EQ(value.GetClipFormatText(), c.inUse ? "XDCAM HD" : "") << c.text;
        EXPECT_EQ(value.GetUserName(), c.inUse ? "anna" : "") << c.text;
        EXPECT_EQ(value.GetTimecodeTypeText(), c.inUse ? "LTC" : "") << c.text;
        // Compared as emptiness, not as text: while in use there is an operation text even if the
        // status names no operation, as in the Ingest case.
        EXPECT_EQ(value.GetOperationText().isEmpty(), !c.inUse) << c.text;
        // Not tied to in use.
        EXPECT_EQ(value.GetTimecodeType(), 3) << c.text;
        EXPECT_EQ(value.GetServerAddress(), "tcp:10.0.0.5:4712") << c.text;
        EXPECT_EQ(value.GetServerIp(), "10.0.0.5") << c.text;
    }
}

TEST_F(ViewChannelValueTest, ChannelNameFallsBackToPeerAndNumber)
{
    // The channel's own name wins over peer and number, although all three are present. Without it
    // the name is put together: srv and 3 give srv[3].
    EXPECT_EQ(Value("sichannelname=\"Studio A\",sipeername=\"srv\",sichannel=3").GetChannelName(), "Studio A");
    const ViewChannelValueChannelState value = Value("sipeername=\"srv\",sichannel=3");
    EXPECT_EQ(value.GetChannelName(), "srv[3]");
    EXPECT_EQ(value.GetPeerName(), "srv");
    EXPECT_EQ(value.GetChannelNumber(), 3);
}

TEST_F(ViewChannelValueTest, OperationColours)
{
    struct Case {
        const char* operation;
        QColor color;
    };
    // Four groups: red for recording, orange for converting, blue for playing and stepping, grey
    // for the rest, which includes Stop and Unknown.
    const Case cases[] = {
        {"Record", QColor(255, 0, 0)},      {"Transcode", QColor(255, 162, 0)}, {"Transwrap", QColor(255, 162, 0)},
        {"Play", QColor(0, 147, 221)},      {"Shuffle", QColor(0, 147, 221)},   {"FieldStepping", QColor(0, 147, 221)},
        {"FrameStepping", QColor(0, 147, 221)}, {"Preview", QColor(0, 147, 221)}, {"Stop", kGrey},
        {"Unknown", kGrey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(std::string("state=InUse,operation=") + c.operation).GetOperationColor(), c.color)
            << c.operation;
    // The colour follows the operation, in use or not.
    EXPECT_EQ(Value("state=Free,operation=Record").GetOperationColor(), QColor(255, 0, 0));
}

TEST_F(ViewChannelValueTest, GroupColour)
{
    const std::string members = ",gimembers=\"tcp://a:1|tcp://b:2\",gimembercolors=\"FF8000|00FF20\"";
    const ViewChannelValueChannelState own = Value("gitype=\"ab\",giown=1" + members);
    EXPECT_TRUE(own.IsGrouped());
    // The own position counts from zero: 1 picks the second colour, 00FF20, which is 0, 255, 32.
    // The first would have given 255, 128, 0.
    EXPECT_EQ(own.GetGroupColor(), QColor(0, 255, 32));
    const ViewChannelValueChannelState foreign = Value("gitype=\"ab\",giown=-1" + members);
    EXPECT_TRUE(foreign.IsGrouped());
    // Position -1 picks no member colour and falls back to white, yet the value is grouped. An
    // ungrouped value is white too, so the colour alone does not tell the two apart.
    EXPECT_EQ(foreign.GetGroupColor(), QColor(255, 255, 255));
    const ViewChannelValueChannelState none = Value("state=InUse");
    EXPECT_FALSE(none.IsGrouped());
    EXPECT_EQ(none.GetGroupColor(), QColor(255, 255, 255));
}

TEST_F(ViewChannelValueTest, SyncTextStorageAndServerTime)
{
    struct Case {
        const char* text;
        const char* sync;
        int storage;
    };
    // The first and last cases carry the same status keys and differ in the state: outside of use,
    // sync reads Unknown and the storage list is empty. A sync of 0 is a known answer, unlike a
    // missing key.
    const Case cases[] = {
        {"state=InUse,statusrefsync=1,statusstorageinfo=[100,50]", "Synced", 1},
        {"state=InUse,statusrefsync=0", "Not synced", 0},
        {"state=InUse", "Unknown", 0},  // no status key: not valid
        {"state=Free,statusrefsync=1,statusstorageinfo=[100,50]", "Unknown", 0},
    };
    for (const Case& c : cases) {
        const ViewChannelValueChannelState value = Value(c.text);
        EXPECT_EQ(value.GetSyncText(), c.sync) << c.text;
        EXPECT_EQ(value.GetStorageInfo().size(), c.storage) << c.text;
    }
    // The server time does not follow that rule: it is given for a free channel too, read as
    // milliseconds since the epoch.
    const ViewChannelValueChannelState free = Value("state=Free,statusserverlocaltime=1700000000000");
    EXPECT_EQ(free.GetServerTime().toMSecsSinceEpoch(), 1700000000000LL);
}

TEST_F(ViewChannelValueTest, UpdateKeepsWhatTheReplyDoesNotCarry)
{
    ViewChannelValueChannelState value = Value("state=InUse,clipname=\"a\",sichannelname=\"One\"");
    // An update merges into the record: the clip name is replaced, the channel name from the first
    // text stays. An empty text reports false and changes nothing.
    EXPECT_TRUE(value.Update("clipname=\"b\""));
    EXPECT_EQ(value.GetClipName(), "b");
    EXPECT_EQ(value.GetChannelName(), "One");
    EXPECT_FALSE(value.Update(""));
    EXPECT_EQ(value.GetClipName(), "b");
    EXPECT_FALSE(value.Update());  // no interface to ask
    // A value made while the engine does not answer: the record's defaults.
    const ViewChannelValueChannelState silent = Value("");
    EXPECT_EQ(silent.GetStateText(), "OFFLINE");
    EXPECT_EQ(silent.GetOperationText(), "");
    // Built by the fallback rule from an empty peer name and the number 0.
    EXPECT_EQ(silent.GetChannelName(), "[0]");
}

}  // namespace
