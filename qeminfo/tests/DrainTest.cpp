// The drain of the driver's debug text: line ends normalised across chunk
// borders, the capacity never passed, the vectorised form byte for byte as
// the plain one, and the drain through qemoem into the board buffers.
#include "qeminfo/qeminfo.h"
#include "qeminfo/tests/QemInfoTestSupport.h"

#include "platform/board/SimBoard.h"
#include "testing/board/BoardFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct Drained {
    std::string text;
    int state = 0;
    int full = 0;
    int consumed = 0;  // chunks handed in
};

// Drains the chunks into a buffer of capacity bytes that already holds
// start; the buffer is zero past its fill, as the context's buffers are.
// width: 0 the plain loop, 128 or 256 the vectorised forms, -1 the drain
// the program uses.
Drained Drain(const std::vector<std::string>& chunks, int crlf, int capacity = 1024, const std::string& start = "",
              int width = -1)
{
    std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1, '\0');
    std::copy(start.begin(), start.end(), buffer.begin());
    int fill = static_cast<int>(start.size());
    Drained d;
    for (const std::string& chunk : chunks) {
        ++d.consumed;
        const int n = static_cast<int>(chunk.size());
        d.full = width < 0 ? qeminfo_drain_chunk(chunk.data(), n, buffer.data(), capacity, &fill, &d.state, crlf)
                           : qeminfo_drain_chunk_width(width, chunk.data(), n, buffer.data(), capacity, &fill, &d.state,
                                                       crlf);
        if (d.full)
            break;
    }
    d.text.assign(buffer.data(), static_cast<std::size_t>(fill));
    for (std::size_t i = static_cast<std::size_t>(fill); i < buffer.size(); ++i) {
        if (buffer[i] != '\0') {
            ADD_FAILURE() << "byte " << i << " behind the fill is not zero";
            break;
        }
    }
    return d;
}

TEST(QemInfoDrain, LineEndsAreNormalised)
{
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::string lf;    // crlf off
        std::string crlf;  // crlf on
    };
    const std::string x37(37, 'x'), y40(40, 'y'), z16(16, 'z');
    const Case cases[] = {
        {"CR LF CR LF", {"a\r\n\r\nb"}, "a\n\nb", "a\r\n\r\nb"},
        {"LF CR pairs", {"a\n\r\n\rb"}, "a\n\nb", "a\r\n\r\nb"},
        {"a run of lone LFs", {"a\n\nb"}, "a\nb", "a\r\nb"},
        {"a run of lone CRs", {"a\r\r\rb"}, "a\nb", "a\r\nb"},
        {"CR ending one chunk, its LF starting the next", {"a\r", "\nb"}, "a\nb", "a\r\nb"},
        {"a lone CR across chunks", {"a\r", "b"}, "a\nb", "a\r\nb"},
        {"a pending lone line end at the very end is dropped", {"a\r\nb\n"}, "a\nb", "a\r\nb"},
        {"a whole pair at the very end is written", {"a\r", "\n"}, "a\n", "a\r\n"},
        {"an empty chunk between", {"a\r", "", "\nb"}, "a\nb", "a\r\nb"},
        {"runs longer than the vector width", {x37 + "\r\n" + y40, z16}, x37 + "\n" + y40 + z16,
         x37 + "\r\n" + y40 + z16},
        {"other control bytes pass", {"a\n\0\tb"s}, "a\n\0\tb"s, "a\r\n\0\tb"s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Drain(c.chunks, 0).text, c.lf) << c.what;
        EXPECT_EQ(Drain(c.chunks, 1).text, c.crlf) << c.what;
    }
}

TEST(QemInfoDrain, CapacityIsNeverPassed)
{
    // A full buffer takes nothing more, not even a line end.
    const std::string text(64, 'q');
    Drained full = Drain({"more\r\nbytes"}, 1, 64, text);
    EXPECT_EQ(full.full, 1);
    EXPECT_EQ(full.text, text);

    // Filling the buffer exactly ends the drain: the next chunk is not asked
    // for, so the driver keeps its text.
    Drained exact = Drain({std::string(48, 'a'), "never"}, 0, 48);
    EXPECT_EQ(exact.full, 1);
    EXPECT_EQ(exact.consumed, 1);
    EXPECT_EQ(exact.text, std::string(48, 'a'));

    // A line end that does not fit whole is not written.
    Drained cut = Drain({std::string(63, 'b') + "\r\nc"}, 1, 64);
    EXPECT_EQ(cut.full, 1);
    EXPECT_EQ(cut.text, std::string(63, 'b'));
    Drained fits = Drain({std::string(62, 'b') + "\r\nc"}, 1, 64);
    EXPECT_EQ(fits.text, std::string(62, 'b') + "\r\n");
    EXPECT_EQ(fits.full, 1);

    // A full board buffer of 256 KiB in 4096-byte chunks.
    std::vector<std::string> chunks(70, std::string(4095, 'l') + "\n");
    Drained board = Drain(chunks, 1, QEMINFO_BOARD_CAPACITY);
    EXPECT_EQ(board.full, 1);
    EXPECT_EQ(board.text.size(), static_cast<std::size_t>(QEMINFO_BOARD_CAPACITY));
}

TEST(QemInfoDrain, VectorisedFormsMatchThePlainLoop)
{
    std::vector<int> widths{128};
    if (qeminfo_drain_widest() >= 256)
        widths.push_back(256);
    if (qeminfo_drain_widest() == 0)
        GTEST_SKIP() << "no vectorised form on this processor";
    std::mt19937 random(93);
    const char alphabet[] = {'a', 'b', '\r', '\n', ' ', '\0', '\r', 'Z'};
    for (int round = 0; round < 4000; ++round) {
        std::vector<std::string> chunks(1 + random() % 4);
        // Mostly printable runs with CR LF or LF line ends, sometimes dense
        // line ends, across window borders.
        const int style = static_cast<int>(random() % 4);
        for (std::string& chunk : chunks) {
            chunk.resize(random() % 300);
            for (char& c : chunk) {
                if (style == 0)
                    c = alphabet[random() % 8];
                else
                    c = random() % 29 == 0 ? alphabet[2 + random() % 2] : 'p';
            }
            if (style == 2) {
                // Real CR LF pairs and single LFs.
                for (std::size_t at = 0; at + 1 < chunk.size(); at += 1 + random() % 70) {
                    if (random() % 2)
                        chunk[at] = '\r', chunk[at + 1] = '\n';
                    else
                        chunk[at] = '\n';
                }
            }
        }
        const int capacity = 1 + static_cast<int>(random() % 700);
        const std::string start(random() % 3 == 0 ? random() % static_cast<unsigned>(capacity) : 0, 's');
        const int crlf = static_cast<int>(random() % 2);
        const Drained plain = Drain(chunks, crlf, capacity, start, 0);
        for (int width : widths) {
            const Drained fast = Drain(chunks, crlf, capacity, start, width);
            ASSERT_EQ(fast.text, plain.text) << "round " << round << " width " << width;
            ASSERT_EQ(fast.state, plain.state) << "round " << round << " width " << width;
            ASSERT_EQ(fast.full, plain.full) << "round " << round << " width " << width;
            ASSERT_EQ(fast.consumed, plain.consumed) << "round " << round << " width " << width;
        }
    }
}

TEST(QemInfoDrain, BoardTextsThroughTheDriver)
{
    qemtest::ScopedBoard board(qeminfotest::BoardsProfile(1));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    ASSERT_TRUE(qeminfo_open_card(context.get(), 0));
    EXPECT_EQ(context->open_handle_copy, context->driver_handle);
    qeminfo_read_card_debuglog(context.get(), 0, 0);
    EXPECT_EQ(context.Board(0), "board 0 says\nhello");

    // A second drain appends behind the first (a CR LF pair at the end is a
    // whole line end); text drained once does not come again.
    ASSERT_TRUE(qemboard::SimBoard::AppendDebugText("QEMDriver0", "\r\nlater\r\n"));
    qeminfo_read_card_debuglog(context.get(), 0, 1);
    EXPECT_EQ(context.Board(0), "board 0 says\nhello\r\nlater\r\n");
    qeminfo_read_card_debuglog(context.get(), 0, 1);
    EXPECT_EQ(context.Board(0), "board 0 says\nhello\r\nlater\r\n");

    // The status request's answer arrives on the debug text.
    qeminfo_clear_output(context.get(), 1);
    qeminfo_driver_info(context.get(), 1);
    EXPECT_EQ(context.Output(), "status of 0");
    EXPECT_EQ(qeminfo_close_card(context.get()), 1);
    EXPECT_EQ(context->driver_handle, nullptr);
    EXPECT_EQ(qemboard::SimBoard::Counters().openHandles, 0);

    // Without a board nothing is drained.
    qeminfo_read_card_debuglog(context.get(), 0, 0);
    EXPECT_EQ(context.Board(0), "board 0 says\nhello\r\nlater\r\n");
}

TEST(QemInfoDrain, MissingBoards)
{
    qemtest::ScopedBoard board(qeminfotest::BoardsProfile(1));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    // Only board 0 tells the user that it cannot be opened.
    EXPECT_FALSE(qeminfo_open_card(context.get(), 1));
    EXPECT_TRUE(context.Boxes().empty());
    EXPECT_EQ(context->open_handle_copy, nullptr);
    qemboard::SimBoard::SetAccessDenied("QEMDriver0", true);
    EXPECT_FALSE(qeminfo_open_card(context.get(), 0));
    ASSERT_EQ(context.Boxes().size(), 1u);
    EXPECT_EQ(context.Boxes()[0].caption, "qeminfo");
    EXPECT_EQ(context.Boxes()[0].text, "Could not open QEM Driver");
    EXPECT_EQ(context->driver_handle, nullptr);
}

}  // namespace
