/*
 * Checks how SOAP text is cut into log pieces and how the gSOAP plug-in logs traffic without
 * changing it. Two tests call the splitter directly; the others use a fixture that installs fake
 * transport hooks and then registers the plug-in over them. A call through the context's hook thus
 * reaches the plug-in first and the fake second, so one call shows the log entry, the bytes passed
 * on and the returned result.
 */
#include "qemwsdd/qemwsdd/SoapLoggingPlugin.h"

#include "platform/qemlog/LogCapture.h"
#include "qemwsdd/qemwsdd/gsoap/Gsoap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using QemWsdd::SplitIntoLogPieces;

std::vector<std::size_t> Sizes(const std::vector<std::string>& pieces)
{
    std::vector<std::size_t> sizes;
    for (const auto& piece : pieces)
        sizes.push_back(piece.size());
    return sizes;
}

TEST(SoapLogging, PiecesOfAtMost3499Characters)
{
    // A rest of one character gives no piece: 3500 is 3499 plus 1 and yields one piece, while 3501
    // leaves 2 and yields two. A text of length 1 therefore yields none.
    struct Case {
        std::size_t length;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {10000, {3499, 3499, 3002}},
        {3500, {3499}},
        {3499, {3499}},
        {3501, {3499, 2}},
        {2, {2}},
        {1, {}},
        {0, {}},
    };
    for (const Case& c : cases) {
        const std::string text(c.length, 'x');
        EXPECT_EQ(Sizes(SplitIntoLogPieces(text.data(), text.size())), c.sizes) << c.length;
    }
}

TEST(SoapLogging, WhiteSpaceRunsBecomeOneBlank)
{
    // The leading run vanishes altogether, while the run before the last tag becomes a blank.
    const std::string text = "\r\n  <a>\n\t\t<b> x \v\f</b>\r\n</a>";
    EXPECT_EQ(SplitIntoLogPieces(text.data(), text.size()), std::vector<std::string>{"<a> <b> x </b> </a>"});
    // Bytes of 128 and above are copied as they are.
    const std::string latin = "<n>\xc3\xa9\xa0</n>";
    // The byte 0xa0, a no-break space in Latin-1, must not count as white space.
    EXPECT_EQ(SplitIntoLogPieces(latin.data(), latin.size()), std::vector<std::string>{latin});
    EXPECT_TRUE(SplitIntoLogPieces(" \n\t ", 4).empty());
}

// A context whose transport hooks are replaced by recording fakes, with the
// plug-in registered over them.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mSoap = soap_new();
        ASSERT_NE(mSoap, nullptr);
        // Hooks are plain function pointers, so the lambdas cannot capture; they find the fixture
        // through this pointer.
        mSoap->user = this;
        mSoap->fsend = [](struct soap* soap, const char* data, size_t length) {
            auto* self = static_cast<PluginTest*>(soap->user);
            self->mSent.append(data, length);
            ++self->mSends;
            return 7;  // the previous hook's result is passed on
        };
        // Hands out mIncoming from its start on each call and does not consume it; a test clears
        // it to act out a receive of nothing.
        mSoap->frecv = [](struct soap* soap, char* buffer, size_t capacity) -> size_t {
            auto* self = static_cast<PluginTest*>(soap->user);
            const size_t n = std::min(capacity, self->mIncoming.size());
            std::memcpy(buffer, self->mIncoming.data(), n);
            return n;
        };
        // Registered after the fakes are set: assigning them later would overwrite the plug-in's
        // hooks.
        ASSERT_EQ(soap_register_plugin(mSoap, QemWsdd::SoapLoggingPlugin), SOAP_OK);
        ASSERT_NE(soap_lookup_plugin(mSoap, QemWsdd::kSoapLoggingPluginId), nullptr);
    }
    void TearDown() override { soap_free(mSoap); }

    struct soap* mSoap = nullptr;
    std::string mSent;
    int mSends = 0;
    std::string mIncoming;
};

TEST_F(PluginTest, SendIsLoggedAndPassedOnUnchanged)
{
    QemLog::Capture capture;
    const std::string message = "<Envelope>\n  <Body/>\n</Envelope>";
    EXPECT_EQ(mSoap->fsend(mSoap, message.data(), message.size()), 7);
    EXPECT_EQ(mSent, message);
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "<Envelope> <Body/> </Envelope>");
    EXPECT_EQ(entries[0].module, "gSOAP-send");
    EXPECT_EQ(entries[0].function, "logging_send");
    EXPECT_EQ(entries[0].level, 5);

    capture.Clear();
    EXPECT_EQ(mSoap->fsend(mSoap, "", 0), 7);
    EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{"Empty response"});

    // An HTTP GET composed in the message buffer is not logged, but sent.
    capture.Clear();
    std::strcpy(mSoap->msgbuf, "GET /wsdl HTTP/1.1");
    EXPECT_EQ(mSoap->fsend(mSoap, "GET /wsdl HTTP/1.1\r\n", 20), 7);
    EXPECT_TRUE(capture.Entries().empty());
    // The message, the empty send and the GET all reached the fake.
    EXPECT_EQ(mSends, 3);
}

TEST_F(PluginTest, ReceiveIsLoggedExceptGetAndNothing)
{
    QemLog::Capture capture;
    char buffer[64];
    mIncoming = "<Hello>\r\n</Hello>";
    EXPECT_EQ(mSoap->frecv(mSoap, buffer, sizeof buffer), mIncoming.size());
    EXPECT_EQ(std::string(buffer, mIncoming.size()), mIncoming);
    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "<Hello> </Hello>");
    EXPECT_EQ(entries[0].module, "gSOAP-recv");
    EXPECT_EQ(entries[0].function, "logging_recv");

    capture.Clear();
    mIncoming = "GET / HTTP/1.1\r\n";
    EXPECT_EQ(mSoap->frecv(mSoap, buffer, sizeof buffer), mIncoming.size());
    mIncoming.clear();
    EXPECT_EQ(mSoap->frecv(mSoap, buffer, sizeof buffer), 0u);
    EXPECT_TRUE(capture.Entries().empty());
}

}  // namespace
