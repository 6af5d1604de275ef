// The dialog, its procedure with the button actions, the log views that
// only the dialog offers (a log dump through a temporary file and the
// playlist extraction), and the message box.
#include "qeminfo/QemInfoDialog.h"

#include "platform/os/FileSystem.h"
#include "platform/os/TempFiles.h"
#include "qeminfo/qeminfo_private.h"
#include "qemcore/vastrelon/Exception.h"
#include "qemcore/vastrelon/Utilities.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The controls of dialog 114 in dialog units (x, y, width, height).
struct ControlSpec {
    // Also the key in mControls and the parameter that a click hands to qeminfo_dialog_proc, so it
    // has to be unique in the table.
    int id;
    // Selects the widget class in the constructor. DefaultButton and Button are built alike there;
    // which one is the default is decided by the id of the Save button.
    enum Kind { Output, DefaultButton, Button, PathEdit, Static } kind;
    const char* text;
    int x, y, w, h;
};

// The constructor creates the widgets in this order, which by Qt's default is also the order in
// which Tab visits them.
const ControlSpec kControls[] = {
    {QEMINFO_ID_OUTPUT, ControlSpec::Output, "", 8, 9, 500, 209},
    {QEMINFO_ID_SAVE, ControlSpec::DefaultButton, "Save", 14, 227, 50, 14},
    {QEMINFO_ID_EDITOR, ControlSpec::DefaultButton, "Editor", 73, 227, 50, 14},
    {QEMINFO_ID_PCISCAN, ControlSpec::Button, "PCI Scan", 173, 227, 50, 14},
    {QEMINFO_ID_PCIINFO, ControlSpec::Button, "PCI Info", 230, 227, 50, 14},
    {QEMINFO_ID_PCIDUMP, ControlSpec::Button, "PCI Dump", 287, 227, 50, 14},
    {QEMINFO_ID_MORAVENT, ControlSpec::Button, "Moravent", 342, 227, 75, 14},
    {QEMINFO_ID_PLAYLIST, ControlSpec::Button, "Moravent Playlist", 422, 227, 75, 14},
    {QEMINFO_ID_PATH, ControlSpec::PathEdit, "", 14, 247, 152, 12},
    {QEMINFO_ID_DRIVER, ControlSpec::Button, "Driver", 173, 247, 50, 14},
    {QEMINFO_ID_DEBUGINFO, ControlSpec::Button, "DebugInfo", 230, 247, 50, 14},
    {QEMINFO_ID_VERSION, ControlSpec::Static, "Version", 287, 248, 51, 11},
    {QEMINFO_ID_MORAVENTDRIVER, ControlSpec::Button, "Moravent Driver", 342, 247, 75, 14},
    {QEMINFO_ID_SERVER, ControlSpec::Button, "Moravent Server", 422, 247, 75, 14},
};

// The dialog's size in the same dialog units as the table, so controls have to stay within 515 by
// 273.
constexpr int kDialogWidth = 515;
constexpr int kDialogHeight = 273;
// The report path is read with at most this many characters.
constexpr int kPathLength = 259;

const char* const kWelcome =
    "\r\n"
    "Welcome to the QEM PCI Videocard Information Program\r\n"
    "\r\n"
    "This program helps to diagnose installation problems of the QEM video boards.\r\n"
    "It shows the PCI configuration of this computer and generates debug information\r\n"
    "for remote diagnosis. \"Save\" writes everything into the file named below,\r\n"
    "\"Editor\" also opens it.\r\n"
    "\r\n"
    "The file is plain ASCII text: please check it before you submit it.\r\n";

// The text buffers use CR LF line ends, while the widgets get plain LF. A length of -1 makes
// fromUtf8 read up to the NUL; otherwise exactly that many bytes are taken.
QString DisplayText(const char* text, int length)
{
    QString shown = QString::fromUtf8(text, length);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown;
}

// Runs the product-log dump into a short-lived temporary file and hands
// the open file (rewound) to use; false when it cannot be created.
bool WithDumpedLogs(int family, int selection, const std::function<void(std::FILE*)>& use)
{
    int error = 0;
    std::FILE* file = qemos::OpenShortLivedTempFile("qem", error);
    if (!file) {
        QEMINFO_LOG(QemCore::LogError, "temporary file for the log dump cannot be created: " +
                                           qemos::ErrorText(error));
        return false;
    }
    {
        qeminfo_report report;
        // Binary keeps the bytes as the dump writes them. The file is only attached, so the Close
        // below flushes it but leaves it open for reading.
        report.Attach(file, qeminfo_report::Binary);
        qeminfo_dump_product_logs(report, family, selection);
        report.Close();
    }
    // Writing has moved the position to the end; without the rewind the reader would meet the end
    // of the file at once. It also allows the switch from writing to reading on the same stream.
    std::rewind(file);
    use(file);
    std::fclose(file);
    return true;
}

// The report path in the path control, as "Save" reads it.
std::string PathOf(QemInfoDialog* window)
{
    return window->ControlText(QEMINFO_ID_PATH, kPathLength);
}

// Passes the fill as length, so exactly the text gathered since the last clear is shown.
void ShowOutput(QemInfoDialog* window, qeminfo_context* context)
{
    window->SetControlText(QEMINFO_ID_OUTPUT, context->output, context->output_fill);
}

void ShowCommon(QemInfoDialog* window, qeminfo_context* context)
{
    window->SetControlText(QEMINFO_ID_OUTPUT, context->common, context->common_fill);
}

void AppendBoardHeader(qeminfo_context* context, int board)
{
    char header[32];
    const int n = std::snprintf(header, sizeof header, "QEMDriver%d:\r\n", board);
    qeminfo_common_append(context, header, n);
}

// Fills in the version, the welcome text and a proposed report path. It writes to controls by id,
// so the constructor has to have created them before.
void InitDialog(QemInfoDialog* window)
{
    char version[64];
    std::snprintf(version, sizeof version, "%d.%d.%d.%d", QEMINFO_VERSION[0], QEMINFO_VERSION[1], QEMINFO_VERSION[2],
                  QEMINFO_VERSION[3]);
    window->SetControlText(QEMINFO_ID_VERSION, version);
    window->SetControlText(QEMINFO_ID_OUTPUT, kWelcome);
    const std::string name = qeminfo_report_file_name();
    window->SetControlText(QEMINFO_ID_PATH, name.c_str());
    // The report goes to the current folder when a file can be made there,
    // else into the log folder.
    std::string probe;
    // Whether the folder can be written is found out by really creating a file, which is removed
    // again at once. In that case the bare name set above stays, and the report lands in the
    // current folder.
    const int error = qemos::CreateTempFile(".", "qem", probe);
    if (error == 0) {
        qemos::RemoveFile(probe);
        return;
    }
    QEMINFO_LOG(QemCore::LogNotice, "the current folder takes no file (" + qemos::ErrorText(error) +
                                        "); the report goes to the log folder");
    const std::string folder = qeminfo_log_folder();
    // Folder and name are joined as they are, so the folder text has to end in its own separator.
    window->SetControlText(QEMINFO_ID_PATH, (folder + name).c_str());
}

// Collects one section per board in the common buffer and shows them together. With driverState it
// is the driver's status answer, without it the debug text in the board's own buffer. The boards
// are taken from 0 upwards, and the first one that does not open ends the loop; for board 0 the
// user also gets a message box.
void BoardTexts(QemInfoDialog* window, qeminfo_context* context, bool driverState)
{
    qeminfo_common_clear(context);
    for (int board = 0; board < QEMINFO_BOARDS && qeminfo_open_card(context, board); ++board) {
        if (driverState) {
            qeminfo_clear_output(context, 1);
            // Takes the debug text already waiting into the board's buffer first. The status
            // answer arrives on the same text, so otherwise older lines would be mixed into the
            // output read by the next call.
            qeminfo_read_card_debuglog(context, board, 1);
            qeminfo_driver_info(context, 1);
            AppendBoardHeader(context, board);
            qeminfo_common_append(context, context->output, context->output_fill);
        } else {
            qeminfo_read_card_debuglog(context, board, 1);
            AppendBoardHeader(context, board);
            qeminfo_common_append(context, context->board[board].data, context->board[board].fill);
        }
        qeminfo_common_append(context, "\r\n", 2);
        // The context holds one board handle at a time, so this board is closed before the loop
        // opens the next.
        qeminfo_close_card(context);
    }
    ShowCommon(window, context);
}

// Goes on even when board 0 does not open, because the result of the open is not looked at. The
// user may then see the message box first and the PCI text after it.
void PciView(QemInfoDialog* window, qeminfo_context* context, int id)
{
    qeminfo_open_card(context, 0);
    qeminfo_clear_output(context, 1);
    if (id == QEMINFO_ID_PCISCAN)
        qeminfo_pci_scan(context);
    else
        qeminfo_pci_list(context, id == QEMINFO_ID_PCIDUMP ? 2 : 1);
    ShowOutput(window, context);
    qeminfo_close_card(context);
}

}  // namespace

// --- message box ------------------------------------------------------------

void qeminfo_show_message_box_default(const char* caption, const char* text)
{
    // The cast fails both without an application object and with a plain QCoreApplication, which
    // cannot show windows. With a QApplication, exec waits until the user closes the box.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok);
        box.exec();
        return;
    }
    // A report written from the command line may run without a display:
    // the message goes to standard error instead of a window.
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

// --- dialog -----------------------------------------------------------------

QemInfoDialog::QemInfoDialog(qeminfo_context* context, QWidget* parent) : QDialog(parent), mContext(context)
{
    setWindowTitle(QStringLiteral("QEM Video Card Info"));
    QFont font(QStringLiteral("Courier New"), 8);
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    // Dialog units: a quarter of the average character width across, an
    // eighth of the character height down.
    const QFontMetrics metrics(font);
    // At least 1, so that a font without usable metrics cannot shrink the dialog and its controls
    // to nothing.
    const int baseX = std::max(1, metrics.averageCharWidth());
    const int baseY = std::max(1, metrics.height());
    // Converts dialog units to pixels, rounded to the nearest. With an average character width of
    // 7, the dialog width of 515 gives (3605 + 2) / 4 = 901 pixels.
    const auto px = [&](int units, int base, int divisor) { return (units * base + divisor / 2) / divisor; };
    setFixedSize(px(kDialogWidth, baseX, 4), px(kDialogHeight, baseY, 8));
    for (const ControlSpec& spec : kControls) {
        QWidget* control = nullptr;
        switch (spec.kind) {
        case ControlSpec::Output: {
            auto* edit = new QPlainTextEdit(this);
            edit->setReadOnly(true);
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            control = edit;
            break;
        }
        case ControlSpec::DefaultButton:
        case ControlSpec::Button: {
            auto* button = new QPushButton(QString::fromUtf8(spec.text), this);
            // Qt makes buttons in a dialog auto-default, so Enter would press whichever has the
            // focus. With that turned off, Enter goes to the Save button marked below.
            button->setAutoDefault(false);
            button->setDefault(spec.id == QEMINFO_ID_SAVE);
            const int id = spec.id;
            // Clicks take the same way as initialisation and closing, so qeminfo_dialog_proc is
            // the one place where actions are chosen.
            connect(button, &QPushButton::clicked, this, [this, id] { qeminfo_dialog_proc(this, QEMINFO_COMMAND, id); });
            control = button;
            break;
        }
        case ControlSpec::PathEdit:
            control = new QLineEdit(this);
            break;
        case ControlSpec::Static: {
            auto* label = new QLabel(QString::fromUtf8(spec.text), this);
            label->setAlignment(Qt::AlignCenter);
            control = label;
            break;
        }
        }
        control->setObjectName(QStringLiteral("control%1").arg(spec.id));
        control->setGeometry(px(spec.x, baseX, 4), px(spec.y, baseY, 8), px(spec.w, baseX, 4), px(spec.h, baseY, 8));
        mControls.insert(spec.id, control);
    }
    // Has to come after the loop: InitDialog sets the output, version and path controls through
    // mControls.
    qeminfo_dialog_proc(this, QEMINFO_INITDIALOG, 0);
}

void QemInfoDialog::reject()
{
    // Escape and the window's close button are the system menu's close.
    qeminfo_dialog_proc(this, QEMINFO_CLOSE, 0);
}

// The limit counts UTF-16 units before the conversion, so a path with non-ASCII characters can be
// longer in bytes than maxLength. A negative limit means the whole text. A null control or another
// widget class gives an empty string.
std::string QemInfoDialog::ControlText(int id, int maxLength) const
{
    QWidget* control = Control(id);
    QString text;
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
        text = edit->toPlainText();
    else if (auto* line = qobject_cast<QLineEdit*>(control))
        text = line->text();
    else if (auto* label = qobject_cast<QLabel*>(control))
        text = label->text();
    else if (auto* button = qobject_cast<QPushButton*>(control))
        text = button->text();
    if (maxLength >= 0)
        text = text.left(maxLength);
    return text.toUtf8().toStdString();
}

// Push buttons are not among the casts, so their captions stay as the table gave them, although
// ControlText can read them.
void QemInfoDialog::SetControlText(int id, const char* text, int length)
{
    QWidget* control = Control(id);
    const QString shown = DisplayText(text, length);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
        edit->setPlainText(shown);
    else if (auto* line = qobject_cast<QLineEdit*>(control))
        line->setText(shown);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(shown);
}

// --- dialog procedure -------------------------------------------------------

int qeminfo_dialog_proc(QemInfoDialog* window, int message, int parameter)
{
    qeminfo_context* context = window->Context();
    switch (message) {
    case QEMINFO_INITDIALOG:
        InitDialog(window);
        return 0;
    case QEMINFO_CLOSE:
        window->EndDialog(QDialog::Accepted);
        return 1;
    case QEMINFO_COMMAND:
        break;
    default:
        return 0;
    }
    switch (parameter) {
    case QEMINFO_ID_SAVE:
        qeminfo_write_report(context, PathOf(window).c_str());
        return 1;
    case QEMINFO_ID_EDITOR: {
        const std::string path = PathOf(window);
        // The document is opened only after the report was written successfully; otherwise the
        // editor could show an older file under that path.
        if (qeminfo_write_report(context, path.c_str()))
            qeminfo_open_document(path);
        return 1;
    }
    case QEMINFO_ID_DRIVER:
        BoardTexts(window, context, true);
        return 1;
    case QEMINFO_ID_DEBUGINFO:
        BoardTexts(window, context, false);
        return 1;
    case QEMINFO_ID_PCISCAN:
    case QEMINFO_ID_PCIDUMP:
    case QEMINFO_ID_PCIINFO:
        PciView(window, context, parameter);
        return 1;
    case QEMINFO_ID_PLAYLIST:
        // Each view starts from an empty buffer, since qeminfo_printf appends. The 1 asks for CR
        // LF line ends, which DisplayText later turns back.
        qeminfo_clear_output(context, 1);
        qeminfo_dump_playlist(context);
        ShowOutput(window, context);
        return 1;
    case QEMINFO_ID_SERVER:
        qeminfo_clear_output(context, 1);
        qeminfo_dump_logs_to_output(context, 0, 1);
        ShowOutput(window, context);
        return 1;
    case QEMINFO_ID_MORAVENT:
        qeminfo_clear_output(context, 1);
        qeminfo_dump_logs_to_output(context, 1, 0);
        ShowOutput(window, context);
        return 1;
    case QEMINFO_ID_MORAVENTDRIVER:
        qeminfo_open_card(context, 0);
        qeminfo_clear_output(context, 1);
        qeminfo_dump_logs_to_output(context, 1, 1);
        ShowOutput(window, context);
        // Closed again, so that the next open does not lose this handle.
        qeminfo_close_card(context);
        return 1;
    default:
        return 0;
    }
}

// Runs the dump into a temporary file and copies it into the output buffer, where it stays until
// the next clear. Once the buffer is nearly full, the remaining bytes are read but no longer
// added.
void qeminfo_dump_logs_to_output(qeminfo_context* context, int family, int selection)
{
    const bool dumped = WithDumpedLogs(family, selection, [&](std::FILE* file) {
        int c;
        // One byte per call makes every LF the last character of its call, the only place where
        // qeminfo_printf converts it. A whole block in one call would have just its final LF
        // changed.
        while ((c = std::fgetc(file)) != EOF)
            qeminfo_printf(context, "%c", c);
    });
    if (!dumped)
        qeminfo_printf(context, "Could not open new temporary file\n");
}

// The message stands for a missing temporary file only. Logs without a playlist leave the output
// empty.
void qeminfo_dump_playlist(qeminfo_context* context)
{
    if (!WithDumpedLogs(0, 0, [&](std::FILE* file) { qeminfo_extract_playlist(context, file); }))
        qeminfo_printf(context, "Could not open new temporary file\n");
}

// Works through the log as a small state machine: it waits for a line whose text contains "++ or
// "** right after a quote, collects from that line on, and ends at a quoted #COMMAND or at the end
// of the file. At most 64 entries are kept, and they are printed last one first.
void qeminfo_extract_playlist(qeminfo_context* context, std::FILE* logs)
{
    constexpr std::size_t kColumn = 40;
    constexpr std::size_t kKeep = 1023;
    constexpr std::size_t kMaxKept = 64;
    std::vector<std::string> kept;
    bool collecting = false;
    std::string line;
    bool stop = false;
    while (!stop) {
        // One line: LF ends it; beyond 1023 characters the rest is dropped.
        line.clear();
        int c;
        // Tells an empty line from the end of the file: a lone LF sets it, so reading goes on. A
        // last line without LF is still handled.
        bool any = false;
        while ((c = std::fgetc(logs)) != EOF) {
            any = true;
            if (c == '\n')
                break;
            // The excess is read and thrown away up to the LF, so it is not mistaken for a further
            // line.
            if (line.size() < kKeep)
                line += static_cast<char>(c);
        }
        if (!any)
            break;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first 40 characters are cut off as a prefix; a line of 40 or fewer has nothing
        // behind it.
        if (line.size() <= kColumn)
            continue;
        const std::string tail = line.substr(kColumn);
        if (!collecting && (tail.find("\"++") != std::string::npos || tail.find("\"**") != std::string::npos))
            collecting = true;
        if (!collecting)
            continue;
        // Looked at only while collecting, so a #COMMAND ahead of the first entry does not end the
        // search.
        if (tail.find("\"#COMMAND") != std::string::npos) {
            stop = true;
            continue;
        }
        // Searches the whole line, not just the tail, so these names also count when they stand in
        // the first 40 characters.
        if (line.find("OmekIo::") != std::string::npos || line.find("OmekClient::") != std::string::npos)
            continue;
        // The first 64 entries win. Reading goes on until the stop mark or the end, without
        // keeping more.
        if (kept.size() >= kMaxKept)
            continue;
        // Takes what stands between the first quote and a closing one: a tail of x "++clip"
        // becomes ++clip. A tail without a quote is kept from its start.
        const std::size_t quote = tail.find('"');
        std::string text = quote == std::string::npos ? tail : tail.substr(quote + 1);
        if (!text.empty() && text.back() == '"')
            text.pop_back();
        kept.push_back(std::move(text));
    }
    // Reverses the order of the log, so the entry found last heads the list.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        qeminfo_printf(context, "%s\n", it->c_str());
}

// Turns a standard exception from the command into a log entry and false, so that it does not
// travel on through the dialog's click handler.
bool qeminfo_open_document(const std::string& path)
{
    try {
        vastrelon::Utilities::ExecuteCommand("open", path, "", true, false);
        return true;
    } catch (const std::exception& e) {
        QEMINFO_LOG(QemCore::LogError, "the report " + path + " cannot be opened: " + e.what());
        return false;
    }
}
