// Stream responses reach the request waiting for them; the first answer
// decides.
#include "cms/P2P/StreamRequestTable.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace cms::P2P;

// Builds one response document. The four-argument form of arg fills all places in a single pass,
// so a value containing a percent sign and digit isn't substituted again. Values go in unescaped
// and must be valid XML text.
QDomDocument response(const QString& id, const QString& result, const QString& port, const QString& reason)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(QString("<network type=\"stream-response\"><request-id>%1</request-id>"
                                            "<result>%2</result><port>%3</port><reason>%4</reason></network>")
                                        .arg(id, result, port, reason)));
    return document;
}

TEST(StreamRequestTable, Answers)
{
    struct Answer {
        const char* id;
        const char* result;
        const char* port;
        const char* reason;
    };
    // The state, port and reason in a row are those expected after all its answers have been
    // handled in order.
    const struct {
        const char* what;
        std::vector<Answer> answers;
        PendingStreamRequest::State state;
        int port;
        const char* reason;
    } cases[] = {
        {"unknown id", {{"r2", "accept", "4000", ""}}, PendingStreamRequest::Waiting, 0, ""},
        {"accept", {{"r1", "accept", "4000", "ignored"}}, PendingStreamRequest::Accepted, 4000, ""},
        {"port abc", {{"r1", "accept", "abc", ""}}, PendingStreamRequest::Accepted, 0, ""},
        {"Accept is a refusal", {{"r1", "Accept", "4000", "busy"}}, PendingStreamRequest::Refused, 0, "busy"},
        {"refusal after acceptance",
         {{"r1", "accept", "4000", ""}, {"r1", "no", "", "late"}},
         PendingStreamRequest::Accepted, 4000, "late"},
        {"answer of another request first",
         {{"", "accept", "1", ""}, {"r1 ", "accept", "2", ""}, {"r1", "accept", "7", ""}},
         PendingStreamRequest::Accepted, 7, ""},
        {"acceptance after refusal",
         {{"r1", "deny", "", "full"}, {"r1", "accept", "5000", ""}},
         PendingStreamRequest::Refused, 5000, "full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamRequestTable table(nullptr);
        PendingStreamRequest request;
        // The table reaches the request through this pointer, so the request must stay alive while
        // responses are handled.
        table.add("r1", &request);
        for (const Answer& a : c.answers)
            table.handleResponse(response(a.id, a.result, a.port, a.reason));
        // Only the first answer with exactly the id r1 sets the state; "r1 " with a blank doesn't
        // match.
        EXPECT_EQ(request.state(), c.state);
        // The port comes from acceptances alone, even late ones: deny followed by accept with 5000
        // stays Refused but leaves port 5000. An unreadable port gives 0 and is still an
        // acceptance.
        EXPECT_EQ(request.port(), c.port);
        // The reason comes from refusals alone, so "late" is stored although the state stays
        // Accepted.
        EXPECT_EQ(request.reason().toStdString(), c.reason);
    }
}

TEST(StreamRequestTable, WaiterWakesOnTheAnswer)
{
    StreamRequestTable table(nullptr);
    PendingStreamRequest request;
    table.add("r1", &request);
    PendingStreamRequest::State seen = PendingStreamRequest::Waiting;
    // The 20 seconds are only an upper limit. The answer may arrive before or after the thread
    // starts waiting, and both orders must give Accepted.
    std::thread waiter([&] { seen = request.waitForAnswer(std::chrono::seconds(20)); });
    table.handleResponse(response("r1", "accept", "31000", ""));
    waiter.join();
    // Reading seen is free of a data race only after the join.
    EXPECT_EQ(seen, PendingStreamRequest::Accepted);
    EXPECT_EQ(request.port(), 31000);

    // A removed request hears nothing more.
    PendingStreamRequest other;
    table.add("r2", &other);
    table.remove("r2");
    table.handleResponse(response("r2", "accept", "1", ""));
    // A zero timeout returns the current state at once.
    EXPECT_EQ(other.waitForAnswer(std::chrono::milliseconds(0)), PendingStreamRequest::Waiting);
}

}  // namespace
