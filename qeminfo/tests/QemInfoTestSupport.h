// What the qeminfo tests share: a tool context that is initialised and
// freed with the test, the message boxes it showed, board profiles with a
// number of boards, and report files read back.
#pragma once

#include "qeminfo/qeminfo.h"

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

}  // namespace qeminfotest
