// The static system utilities: text conversion, known folders, starting
// programs, GUID strings and facts about the machine and the user for
// diagnostic log lines. Every function is stateless and takes no lock.
//
// Text is UTF-8 std::string; std::u16string is used only for UTF-16 text
// that a file or a peer needs. Folder paths come back in generic form with a
// trailing '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vastrelon {

class IpAddressText;
class NetworkInterface;

class Utilities {
public:
    // ---- Text conversion (never throws) ----------------------------------------

    // UTF-8 to UTF-16. length 0 reads up to the terminating zero; a null text
    // gives an empty result. A character beyond U+FFFF becomes a surrogate pair.
    // Every invalid part of the input (a stray continuation byte, a lead byte
    // that starts no valid sequence, a sequence cut short, an overlong form, an
    // encoded surrogate) becomes one U+FFFD and decoding goes on with the next
    // byte; such input is logged.
    static std::u16string Utf8ToWString(const char* text, std::size_t length = 0);
    static std::u16string Utf8ToWString(const std::string& text);

    // UTF-16 to UTF-8 (same length rules). A surrogate pair becomes one four-byte
    // sequence; a surrogate without its partner becomes U+FFFD and is logged.
    static std::string WStringToUtf8(const char16_t* text, std::size_t length = 0);
    static std::string WStringToUtf8(const std::u16string& text);

    // The zero-terminated UTF-8 text in the 8-bit encoding of the system's file
    // interfaces, which take UTF-8: out receives the text with invalid parts
    // replaced by U+FFFD. False (out unchanged) for a null text.
    static bool convertUtf8ToMultiByte(const char* text, std::string& out);

    // Byte by byte: each byte becomes the character of that code (Latin-1).
    static std::u16string StringToWString(const std::string& text);
    // Character by character: codes below 256 become that byte, any other
    // character '?'.
    static std::string WStringToString(const std::u16string& text);

    // Replaces every "%hh" (two hexadecimal digits) by its byte. A '%' followed
    // by fewer than two characters or by anything but two hexadecimal digits
    // makes the whole result empty (logged).
    static std::string UrlDecode(const std::string& text);

    // ---- Folders and programs -------------------------------------------------

    // Known folders: 0 the user's application data, 1 the application data of
    // all users, 2 the user's local application data, 3 documents of all users,
    // 4 program files, 5 common program files, 6 the system folder, 7 the
    // operating system's folder, 8 the user's desktop, 9 the user's profile; any
    // other id the desktop. With create the folder is made when missing. Throws
    // vastrelon::Exception::Generic "Failed to get folder path." when the folder
    // cannot be found or made.
    static std::string GetKnownFolderPath(int folderId, bool create);
    static std::string GetAppDataPath();       // known folder 0, created when missing
    static std::string GetCommonAppDataPath(); // known folder 1, created when missing
    // The folder of the running program; throws "Retrieving the executable path
    // failed!" when it cannot be read.
    static std::string GetExecutablePath();
    // $TEMP, else $TMPDIR, else /tmp.
    static std::string GetTempPath();

    // Starts a program with an argument vector, never through a shell. The
    // operation "open" (or empty) runs command when it names a program (looked
    // up in PATH when it has no '/'), with arguments split as a Windows command
    // line is (blanks separate, double quotes group, \" is a quote); a document
    // or folder is handed to the desktop's opener (xdg-open). With wait the call
    // returns when the program has ended; without, the program is collected when
    // it ends. showWindow has no effect here. Throws
    // vastrelon::Exception::Generic when the program cannot be started or waited
    // for.
    static void ExecuteCommand(const std::string& operation, const std::string& command, const std::string& arguments,
                               bool showWindow, bool wait);
    static void RunCommand(const std::string& command, bool showWindow, bool wait);

    // A new random GUID in registry form: braces, upper-case hexadecimal, 38
    // characters.
    static std::string CreateGuidString();
    static std::string CreateGuidStringUtf8();

    // ---- System queries -------------------------------------------------------

    // The distribution's name (os-release), else the kernel's; "Unknown Linux"
    // when neither can be read.
    static std::string GetOperatingSystemName();
    // Sets both to 0 and answers false: the system is not Windows.
    static bool GetWindowsVersion(int& major, int& minor);
    // The login name of the user; throws "Retrieval of current user name failed: "
    // with the system's text when it cannot be read.
    static std::string GetCurrentUserName();
    // The process holds the administrator capability (CAP_SYS_ADMIN), effective
    // or not.
    static bool HasSecurityPrivilege();
    // Logical processors, at least 1.
    static int GetProcessorCount();
    // The processor's model name, leading blanks removed; empty when unknown.
    static std::string GetProcessorName();
    // The processor's rated speed in MHz; 0 when unknown.
    static int GetProcessorSpeedMHz();
    // "x86", "x86_64", "Itanium" or "Unknown".
    static std::string GetProcessorArchitecture();
    // Total physical memory and the address space the process may use, in bytes.
    static bool GetMemoryStatus(std::uint64_t& totalPhysical, std::uint64_t& totalVirtual);
    // Total physical memory / 1024, truncated; 0 when it cannot be read.
    static std::uint32_t GetPhysicalMemoryKB();
    // The hardware addresses of the network adapters, first octet in bits
    // 40-47, in the order the system lists them.
    static std::vector<std::uint64_t> GetMacAddresses();
    // The names the content system's system information uses for the queries
    // above: the same queries, not second ones.
    static std::string GetOsDescription() { return GetOperatingSystemName(); }
    static std::string GetArchitecture() { return GetProcessorArchitecture(); }
    static std::uint32_t GetPhysicalMemoryKiB() { return GetPhysicalMemoryKB(); }

    // ---- Network -------------------------------------------------------------

    // The machine's host name as UTF-8; empty when it cannot be read.
    static std::string GetHostName();

    // Over a list of GetNetworkInterfaces (NetworkInterface.h): a copy of the
    // first record with that address (kind and text), else the loopback
    // record "local".
    static NetworkInterface FindNetworkInterface(const std::vector<NetworkInterface>& interfaces,
                                                 const IpAddressText& address);
    // Checks a configured address against the list. With a hardware address
    // text the candidates are the records of that MAC, in list order, else
    // the one record FindNetworkInterface gives. No candidate: the address
    // becomes "127.0.0.1", false. The address is kept when a candidate has
    // it, else it becomes the first candidate's; true.
    static bool CheckInterfaceAddress(const std::vector<NetworkInterface>& interfaces, std::string& address,
                                      const std::string& hardwareAddress);
};

} // namespace vastrelon
