// What the qeminfo tests share: a tool context that is initialised and
// freed with the test, the message boxes it showed, board profiles with a
// number of boards, and report files read back.
#pragma once

#include "qeminfo/qeminfo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qeminfotest {

struct MessageBox {
    std::string caption;
    std::string text;
};

// An initialised context; message boxes are recorded instead of shown.
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    qeminfo_context* operator->() { return &mContext; }
    qeminfo_context* get() { return &mContext; }
    const std::vector<MessageBox>& Boxes() const { return mBoxes; }
    void ClearBoxes() { mBoxes.clear(); }
    std::string Output() const { return std::string(mContext.output, static_cast<std::size_t>(mContext.output_fill)); }
    std::string Common() const { return std::string(mContext.common, static_cast<std::size_t>(mContext.common_fill)); }
    std::string Board(int n) const
    {
        return std::string(mContext.board[n].data, static_cast<std::size_t>(mContext.board[n].fill));
    }

private:
    qeminfo_context mContext;
    std::vector<MessageBox> mBoxes;
};

// A profile with boards QEMDriver0 .. QEMDriver<count-1>, each holding the
// debug text "board N says\r\nhello\n" and answering the status request with
// "status of N\n".
std::string BoardsProfile(int count);

// Where "heading" CR LF dash line CR LF stands in the report; npos when
// nowhere.
std::size_t HeadingAt(const std::string& report, const std::string& heading);
// The text between the dash line of heading and the next heading.
std::string Section(const std::string& report, const std::string& heading, const std::string& next);

// What write puts into a report file (a temporary file read back).
std::string Captured(const std::function<void(qeminfo_report&)>& write,
                     qeminfo_report::Mode mode = qeminfo_report::Binary);

// Runs an outside program (no shell) and returns its standard output;
// nullopt when it is not installed or cannot run.
std::optional<std::string> RunTool(const std::string& path, const std::vector<std::string>& arguments);

// Lines of text (LF or CR LF ends), without their ends.
std::vector<std::string> Lines(const std::string& text);

// 256 bytes of PCI configuration space that a test fills in.
struct PciBytes {
    std::array<std::uint8_t, 256> b{};
    PciBytes& Set8(int offset, std::uint32_t v);
    PciBytes& Set16(int offset, std::uint32_t v);
    PciBytes& Set32(int offset, std::uint32_t v);
    // vendor, device, class word (class << 16 | subclass << 8 | interface),
    // revision, header type
    static PciBytes Function(std::uint32_t vendor, std::uint32_t device, std::uint32_t classWord,
                             std::uint32_t revision = 0, std::uint32_t headerType = 0);
    std::string Hex() const;
};

// A profile with board QEMDriver0 whose PCI configuration space holds the
// functions given as ("BB:DD.F", bytes); extra is appended to the device
// section (monitors, for example).
std::string PciProfile(const std::vector<std::pair<std::string, PciBytes>>& functions,
                       const std::string& extra = std::string());

}  // namespace qeminfotest
