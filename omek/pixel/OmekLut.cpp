/*
 * Turns the files named by effect parameters into shared blobs: raw tables, 17 x 17 x 17 colour
 * grids of 16-bit words, and byte files such as images or subtitles. The three loaders at the end
 * take the same path: path text, cache number from the options, location check against the
 * configured folders, cache lookup and, after a miss, read, conversion and insert. The ending of a
 * 3D file's name picks its text reader; the enciphered form first passes through a child process.
 * The configuration sits in one mutex-guarded object and has to be filled before loading, since
 * without folders no file resolves.
 */
#include "omek/pixel/OmekLut.h"

#include "omek/pixel/OmekEffect.h"
#include "omek/pixel/OmekPixelLog.h"
#include "omek/pixel/OmekRoCache.h"
#include "platform/os/KnownFolders.h"
#include "platform/os/Process.h"
#include "qemcore/OmekOption.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

// The prefix and text are joined as adjacent string literals, so text has to be a literal;
// messages with run-time parts go through Logf or a std::string.
#define LUT_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE text)

namespace {

// ---------------------------------------------------------------------------
// Configuration: folders, decrypt program and key, decoders of other modules.

struct FileSettings {
    // Guards the fields below. It is not recursive: code holding it must not call a function that
    // takes it again, such as GetDecryptProgram or Resolve.
    std::mutex lock;
    std::vector<std::string> folders;  // canonical, without a trailing '/'
    std::string decryptProgram;        // empty: the default
    std::string decryptKey;
    // While this is null, get_bytefile logs PNG files and keeps their bytes undecoded.
    OmekEffectFiles::PngDecoder pngDecoder = nullptr;
    // While this is null, get_bytefile is left with the head of an MXF file instead of its
    // resource.
    OmekEffectFiles::SubtitleReader subtitleReader = nullptr;
};

FileSettings& Settings()
{
    // Built on the first call, which C++11 makes thread-safe, so static initialisers of other
    // modules can already configure it.
    static FileSettings settings;
    return settings;
}

// The ".e3d" form: at most 10 MiB enciphered, and room for the text that
// deciphering makes of it.
constexpr long MaxE3dBytes = 10L * 1024 * 1024;
// ReadE3d allocates the file size plus this; at the size limit that is 10485760 + 65536 = 10551296
// bytes, well inside the int that Decrypt takes.
constexpr int E3dSlack = 65536;
// A key text longer than this is refused; it fits the pipe at once, so the
// write never waits for the child.
constexpr std::size_t MaxKeyBytes = 4096;
// The part of a byte file read first (enough for an MXF partition pack).
constexpr long ByteFileHead = 131072;
// A ".look" grid above this size per axis is refused.
constexpr long MaxLookSize = 1024;

const unsigned char MxfPartitionKey[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                           0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
const unsigned char PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    // Tested first because text.size() - n is unsigned and would wrap for a text shorter than the
    // suffix.
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

// Only the text is folded to upper case, so word has to be given in capitals to match.
bool ContainsNoCase(const char* text, std::size_t length, const char* word)
{
    const std::size_t n = std::strlen(word);
    for (std::size_t i = 0; i + n <= length; ++i) {
        std::size_t j = 0;
        while (j < n && std::toupper(static_cast<unsigned char>(text[i + j])) == word[j])
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

// Unlike std::isdigit this accepts negative char values and does not depend on the locale.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal number at p (digits only), saturating at UINT32_MAX; p moves
// behind it.
std::uint32_t ReadDecimal(const char*& p)
{
    // 64 bits hold the clamped value times ten plus a digit, so the sum cannot wrap before it is
    // clamped again. Without a digit the result is 0 and p stays where it was.
    std::uint64_t value = 0;
    while (IsDigit(*p)) {
        value = value * 10 + static_cast<unsigned>(*p++ - '0');
        if (value > UINT32_MAX)
            value = UINT32_MAX;
    }
    return static_cast<std::uint32_t>(value);
}

// Node of data line k in the orders of the .3dl and LUT3D forms: the first
// component of the line runs slowest in the file, fastest in the grid.
int PermutedNode(int k)
{
    return 17 * (k % 17) + 289 * ((k / 17) % 17) + k / 289;
}

// A node is three consecutive words, so node 35 takes words 105 to 107. Only the low 16 bits of
// each value are kept.
void SetNode(std::uint16_t* grid, int node, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2)
{
    grid[3 * node] = static_cast<std::uint16_t>(w0);
    grid[3 * node + 1] = static_cast<std::uint16_t>(w1);
    grid[3 * node + 2] = static_cast<std::uint16_t>(w2);
}

// The configured location of a file named by an effect, or false after a
// log line naming the loader.
bool ResolveLogged(const char* loader, const std::string& path, std::string& resolved)
{
    if (OmekEffectFiles::Resolve(path, resolved))
        return true;
    GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE "%s - file outside the effect folders", loader);
    return false;
}

// Reads a whole file of minBytes..maxBytes bytes into data (a NUL behind
// the bytes); file errors are logged after "<loader> - ".
bool ReadWholeFile(const char* loader, const std::string& path, long minBytes, long maxBytes, std::vector<char>& data)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        GlobalOmekLog.LogLastError("fopen()", loader);
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE "%s - fopen() failed", loader);
        return false;
    }
    bool ok = false;
    long bytes = -1;
    // Each step of the chain runs only if those before it succeeded, and all outcomes meet at the
    // one fclose below.
    if (std::fseek(file, 0, SEEK_END) != 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE "%s - fseek() failed", loader);
    } else if ((bytes = std::ftell(file)) < 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE "%s - ftell() failed", loader);
    } else if (bytes < minBytes) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE "%s - bytes < %ld", loader, minBytes);
    } else if (bytes > maxBytes) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE "%s - bytes > %ld", loader, maxBytes);
    } else if (std::fseek(file, 0, SEEK_SET) != 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE "%s - fseek() failed", loader);
    } else {
        // One byte more than the file, zeroed, so that the text readers find an end. data.size()
        // is therefore the file length plus 1, and callers that need the length subtract it.
        data.assign(static_cast<std::size_t>(bytes) + 1, 0);
        if (std::fread(data.data(), 1, static_cast<std::size_t>(bytes), file) != static_cast<std::size_t>(bytes))
            GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE "%s - fread() failed", loader);
        else
            ok = true;
    }
    std::fclose(file);
    if (!ok)
        data.clear();
    return ok;
}

// The first at most head bytes of a byte file and its length (at least 1
// byte); file errors logged after "get_bytefile - ".
bool ReadFileHead(const std::string& path, long head, std::vector<char>& data, long& length)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        GlobalOmekLog.LogLastError("fopen()", "get_bytefile");
        LUT_ERROR("get_bytefile - fopen() failed");
        return false;
    }
    bool ok = false;
    length = -1;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        LUT_ERROR("get_bytefile - fseek() failed");
    } else if ((length = std::ftell(file)) < 0) {
        LUT_ERROR("get_bytefile - ftell() failed");
    } else if (length < 1) {
        LUT_ERROR("get_bytefile - bytes < 1");
    } else if (std::fseek(file, 0, SEEK_SET) != 0) {
        LUT_ERROR("get_bytefile - fseek() failed");
    } else {
        // Sized to the bytes present, without a NUL. With a head of 131072, a 200000-byte file
        // gives 131072 bytes of data and length 200000, which tells get_bytefile that there is
        // more to read.
        data.assign(static_cast<std::size_t>(std::min(length, head)), 0);
        if (std::fread(data.data(), 1, data.size(), file) != data.size())
            LUT_ERROR("get_bytefile - fread() failed");
        else
            ok = true;
    }
    std::fclose(file);
    return ok;
}

// A blob holding size bytes copied from data; null blob on failure.
QemCore::MtRoBlobPtr MakeBlob(const void* data, std::size_t size)
{
    QemCore::Blob blob;
    // Blob sizes are int, so a larger size is refused before the cast could change it.
    if (size > INT_MAX || !blob.Request(static_cast<int>(size)))
        return QemCore::MtRoBlobPtr();
    std::memcpy(blob.data, data, size);
    return QemCore::MtRoBlobPtr(blob);
}

// The path field as text.
bool PathText(const char* loader, const char* p, int n, std::string& path)
{
    if (!p) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE "%s - !p", loader);
        return false;
    }
    if (n <= 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE "%s - n <= 0", loader);
        return false;
    }
    // The length is explicit because the path need not end in a NUL at n: get_lut and get_3dlut
    // expect the option text right behind it.
    path.assign(p, static_cast<std::size_t>(n));
    return true;
}

// Fills value from a cached blob: type, element count from the blob size.
bool FillFromBlob(OmekEffectValue& value, const QemCore::MtRoBlobPtr& blob, int type, int elementBytes)
{
    value.mType = type;
    // Set before the count, because GetSize and GetData read through it. 4096 bytes give 1024
    // elements of 4 bytes or 4096 of 1 byte; a null blob gives 0 elements and an invalid value.
    value.mSmartBlob = blob;
    value.mElems = value.GetSize() / elementBytes;
    value.mValid = value.GetData() != nullptr;
    return value.mValid;
}

// ---------------------------------------------------------------------------
// 3D LUT files.

bool ReadE3d(const std::string& path, std::vector<char>& text)
{
    std::error_code error;
    // The enciphered size determines the text buffer, as the length of the child's output is not
    // known beforehand.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        LUT_ERROR("get_file_size - GetFileSizeEx() failed");
        LUT_ERROR("get_e3d - get_file_size() failed");
        return false;
    }
    if (size == 0 || size > static_cast<std::uintmax_t>(MaxE3dBytes)) {
        LUT_ERROR("get_e3d - length <= 0 || length > 10 * 1024 * 1024");
        return false;
    }
    std::string key;
    {
        // The key is copied out and the mutex released with this block: Decrypt calls
        // GetDecryptProgram, which locks the same mutex, and would deadlock if it were still held.
        FileSettings& s = Settings();
        std::lock_guard<std::mutex> guard(s.lock);
        key = s.decryptKey;
    }
    if (key.empty()) {
        LUT_ERROR("get_e3d - no decrypt key configured");
        return false;
    }
    const int allocated = static_cast<int>(size) + E3dSlack;
    text.assign(static_cast<std::size_t>(allocated), 0);
    int filled = 0;
    const bool ran = OmekEffectFiles::Decrypt(text.data(), allocated, filled, key.c_str(), path.c_str());
    // Overwritten before the result is tested, so that the failing path does it too.
    std::fill(key.begin(), key.end(), '\0');
    if (!ran) {
        LUT_ERROR("get_e3d - OmekIo::DecryptDes() failed");
        return false;
    }
    // Decrypt counts its closing NUL and reports the full buffer size when the output filled the
    // buffer; such a text may be cut short and is refused instead of parsed.
    if (filled >= allocated) {
        LUT_ERROR("get_e3d - filled >= allocated");
        return false;
    }
    text[static_cast<std::size_t>(filled)] = 0;
    return true;
}

// The form is chosen by the name as the effect wrote it; path is where the
// file lies.
bool Load3dLutFile(const std::string& name, const std::string& path, std::uint16_t* grid)
{
    // The grid may be partly written when a reader fails, so the caller has to drop it on false. A
    // name with none of the three endings is read as one of the forms of get_lut3d_text.
    std::vector<char> data;
    if (EndsWithNoCase(name, ".e3d")) {
        bool ok = ReadE3d(path, data);
        if (ok && !get_3dl(data.data(), grid)) {
            LUT_ERROR("get_e3d - get_3dl() failed");
            ok = false;
        }
        if (!ok)
            LUT_ERROR("get_3dlut - get_e3d() failed");
        return ok;
    }
    if (EndsWithNoCase(name, ".3dl")) {
        if (!ReadWholeFile("get_3dl", path, 4, OmekEffectFileMaxBytes, data) || !get_3dl(data.data(), grid)) {
            LUT_ERROR("get_3dlut - get_3dl() failed");
            return false;
        }
        return true;
    }
    if (EndsWithNoCase(name, ".look")) {
        if (!ReadWholeFile("get_look", path, 4, OmekEffectFileMaxBytes, data) || !get_look_text(data.data(), grid)) {
            LUT_ERROR("get_3dlut - get_look() failed");
            return false;
        }
        return true;
    }
    // There is no minimum length here: an empty file goes on to get_lut3d_text, which fails it
    // because no node is reached.
    if (!ReadWholeFile("get_3dlut", path, 0, OmekEffectFileMaxBytes, data))
        return false;
    return get_lut3d_text(data.data(), data.size() - 1, grid);
}

// The option "magic": the cache key number, or 0 when the cache is not
// used (logged).
std::int64_t Magic(const char* loader, const char* options, const char* optionsName)
{
    // A missing, zero or negative number only switches caching off; the loaders go on and read the
    // file each time.
    std::int64_t magic = 0;
    if (!OmekOption("magic", magic, options) || magic <= 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_EFFECT_SOURCE "%s - !OmekOption( \"magic\", magic, %s ) || magic <= 0", loader,
                           optionsName);
        return 0;
    }
    return magic;
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration.

void OmekEffectFiles::AddFolder(const std::string& folder)
{
    std::error_code error;
    // Follows symbolic links and '..' and fails if nothing lies there, so a folder has to exist
    // when it is added. Resolve compares it with file paths made the same way.
    const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
    if (error || !std::filesystem::is_directory(canonical, error)) {
        LUT_ERROR("OmekEffectFiles::AddFolder - not a folder");
        return;
    }
    FileSettings& s = Settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.folders.push_back(canonical.string());
}

// Afterwards no file resolves until AddFolder is called again. That holds for cached files too, as
// the loaders resolve before they search the cache.
void OmekEffectFiles::ClearFolders()
{
    FileSettings& s = Settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.folders.clear();
}

bool OmekEffectFiles::Resolve(const std::string& path, std::string& resolved)
{
    // System calls would see the path only up to an embedded NUL and could open another file than
    // the one compared here.
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    std::error_code error;
    // The test below runs on the real location, so a link inside a folder that leads out of it is
    // refused. A file that does not exist fails here.
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error)
        return false;
    const std::string file = canonical.string();
    FileSettings& s = Settings();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const std::string& folder : s.folders) {
        // The added slash keeps the folder /data/lut from matching /data/lut2/a.3dl; the root
        // already ends in one. The size test excludes the folder itself.
        const std::string prefix = folder == "/" ? folder : folder + "/";
        if (file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0) {
            resolved = file;
            return true;
        }
    }
    return false;
}

// An empty path brings back the default of GetDecryptProgram. Whether the path is absolute is
// tested only when Decrypt runs.
void OmekEffectFiles::SetDecryptProgram(const std::string& path)
{
    FileSettings& s = Settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.decryptProgram = path;
}

std::string OmekEffectFiles::GetDecryptProgram()
{
    {
        FileSettings& s = Settings();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.decryptProgram.empty())
            return s.decryptProgram;
    }
    const std::string folder = qemos::ProgramFolder();
    // An unknown program folder gives an empty result, which Decrypt refuses because it is not an
    // absolute location.
    return folder.empty() ? std::string() : folder + "/omekdecrypt";
}

void OmekEffectFiles::SetDecryptKey(const std::string& key)
{
    FileSettings& s = Settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // Overwritten first, because the assignment may move to a new buffer and free the old one with
    // the previous key still in it.
    std::fill(s.decryptKey.begin(), s.decryptKey.end(), '\0');
    s.decryptKey = key;
}

bool OmekEffectFiles::SetDecryptKeyFile(const std::string& path)
{
    std::ifstream file(path);
    std::string key;
    // Only the first line of the file is used. If it is empty or cannot be read, the key set
    // before stays in force.
    if (!file || !std::getline(file, key) || key.empty()) {
        LUT_ERROR("OmekEffectFiles::SetDecryptKeyFile - the key file cannot be read");
        return false;
    }
    // getline removes the LF but leaves the CR of a CR LF line end, which would otherwise become
    // part of the key.
    if (!key.empty() && key.back() == '\r')
        key.pop_back();
    SetDecryptKey(key);
    std::fill(key.begin(), key.end(), '\0');
    return true;
}

// Applies to files loaded from then on; blobs already cached stay as they were made. A null
// decoder removes the current one.
void OmekEffectFiles::SetPngDecoder(PngDecoder decoder)
{
    FileSettings& s = Settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.pngDecoder = decoder;
}

void OmekEffectFiles::SetSubtitleReader(SubtitleReader reader)
{
    FileSettings& s = Settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.subtitleReader = reader;
}

bool OmekEffectFiles::Decrypt(char* buffer, int size, int& length, const char* key, const char* path)
{
    // Set ahead of the tests, so that a call refused early reports 0 bytes.
    length = 0;
    if (!buffer || size < 1024 || !key || !path || !*path || *path == ' ') {
        LUT_ERROR("OmekIo::DecryptDes - invalid parameter(s)");
        return false;
    }
    const std::size_t keyBytes = std::strlen(key);
    if (keyBytes > MaxKeyBytes) {
        LUT_ERROR("OmekIo::DecryptDes - key text too long");
        return false;
    }
    // Run from its configured location only: a program of that name found
    // through PATH could be anyone's and would receive the key.
    const std::string program = GetDecryptProgram();
    if (program.empty() || program[0] != '/') {
        LUT_ERROR("OmekIo::DecryptDes - the decrypt program has no absolute location");
        return false;
    }
    int outRead = -1, outWrite = -1, inRead = -1, inWrite = -1;
    if (qemos::CreatePipe(outRead, outWrite) != 0) {
        GlobalOmekLog.LogLastError("pipe2()");
        LUT_ERROR("OmekIo::CatchOutput - CreatePipe() for output failed");
        return false;
    }
    if (qemos::CreatePipe(inRead, inWrite) != 0) {
        GlobalOmekLog.LogLastError("pipe2()");
        LUT_ERROR("OmekIo::CatchOutput - CreatePipe() for input failed");
        qemos::ClosePipe(outRead);
        qemos::ClosePipe(outWrite);
        return false;
    }
    int pid = -1;
    const int spawnError = qemos::SpawnProcessRedirected(program, {program, path}, inRead, outWrite, pid);
    // The child has its own copies of these two ends. The parent closes its copies at once, on a
    // failed start too: while it held outWrite open, reading outRead would never reach the end of
    // the output.
    qemos::ClosePipe(inRead);
    qemos::ClosePipe(outWrite);
    if (spawnError != 0) {
        // The error came back as a value; it is put into errno for LogLastError, which is given no
        // code.
        errno = spawnError;
        GlobalOmekLog.LogLastError("posix_spawn()", program.c_str());
        LUT_ERROR("OmekIo::DecryptDes - the decrypt program cannot be started");
        qemos::ClosePipe(inWrite);
        qemos::ClosePipe(outRead);
        return false;
    }
    // The key goes to the child's input while the pipe is empty, so the
    // write completes whether the child reads it or not; closing the pipe
    // ends the child's input.
    const int writeError = qemos::WritePipe(inWrite, key, keyBytes);
    qemos::ClosePipe(inWrite);
    if (writeError != 0 && writeError != EPIPE)
        LUT_ERROR("OmekIo::DecryptDes - the key cannot be handed to the decrypt program");
    // A child that has ended without reading its input (EPIPE) still gives
    // its output.

    while (size - length > 1) {
        const long n = qemos::ReadPipe(outRead, buffer + length, static_cast<std::size_t>(size - length - 1));
        if (n > 0) {
            length += static_cast<int>(n);
            continue;
        }
        if (n < 0) {
            GlobalOmekLog.LogLastError("read()");
            LUT_ERROR("ReadFromPipe - ReadFile() failed");
        }
        break;
    }
    // With size 1024 the loop stores at most 1023 bytes, and reaching that counts as overflow even
    // if the output ended exactly there. With the NUL, length then equals size, which is how
    // ReadE3d recognises it.
    if (size - length <= 1)
        LUT_ERROR("ReadFromPipe - buffer overflow");
    buffer[length++] = '\0';
    // Closed before the wait: a child that still writes after the buffer
    // filled up gets a broken pipe instead of blocking for ever.
    qemos::ClosePipe(outRead);
    // Also collects the ended child, which would otherwise remain as a zombie process.
    const int waitError = qemos::WaitProcess(pid);
    if (waitError != 0) {
        errno = waitError;
        GlobalOmekLog.LogLastError("waitpid()");
    }
    // True means that the child was started and the key was delivered or left unread. Read and
    // wait errors are only logged, so the caller has to judge the text itself.
    return writeError == 0 || writeError == EPIPE;
}

// ---------------------------------------------------------------------------
// The readers of the 3D LUT text forms.

bool get_3dl(const char* text, std::uint16_t* grid)
{
    if (!text || !grid) {
        LUT_ERROR("get_3dl - invalid parameter(s)");
        return false;
    }
    // 10 bits are assumed in each direction unless a comment ahead of the node line gives a range.
    int inBits = 10, outBits = 10;
    bool nodeLine = false;
    int k = 0;
    const char* p = text;
    while (*p && k < OmekLut3dNodes) {
        const char* line = p;
        while (*p && *p != '\r' && *p != '\n')
            ++p;
        const std::size_t length = static_cast<std::size_t>(p - line);
        // Takes a run of line ends together, which covers CR LF and blank lines alike. An empty
        // line can therefore come up only at the very start of the text.
        while (*p == '\r' || *p == '\n')
            ++p;
        if (length == 0)
            continue;

        if (*line == '#') {
            // Ranges count only ahead of the node line: the input depth is needed to test that
            // line, and the output depth must not change between data lines.
            if (nodeLine || length <= 15)
                continue;
            const bool input = ContainsNoCase(line, length, "INPUT") && ContainsNoCase(line, length, "RANGE");
            const bool output = ContainsNoCase(line, length, "OUTPUT") && ContainsNoCase(line, length, "RANGE");
            for (int pass = 0; pass < 2; ++pass) {
                if (!(pass == 0 ? input : output))
                    continue;
                const std::size_t from = pass == 0 ? 11 : 12;
                for (std::size_t i = from; i + 1 < length; ++i) {
                    if (line[i] != '-' || line[i + 1] != '>')
                        continue;
                    const char* r = line + i + 2;
                    while (r < line + length && (*r == ' ' || *r == '\t'))
                        ++r;
                    const std::uint32_t range = ReadDecimal(r);
                    // The depth is the number of bits of the top value: 1023 gives 10 and 4095
                    // gives 12. The limits keep it within 8 to 16, so 16 - outBits below cannot
                    // become negative; any other range leaves the depth as it was.
                    if (range >= 255 && range <= 65535) {
                        int bits = 0;
                        while ((range >> bits) != 0)
                            ++bits;
                        (pass == 0 ? inBits : outBits) = bits;
                    }
                    break;
                }
            }
            continue;
        }

        const char* r = line;
        const char* end = line + length;
        if (!nodeLine) {
            // The node line is counted and tested but not stored. A value beyond the input depth
            // is only logged, while a count other than 17 fails the load.
            int nodes = 0;
            while (r < end) {
                while (r < end && (*r == ' ' || *r == '\t'))
                    ++r;
                if (r == end)
                    break;
                if (!IsDigit(*r)) {
                    LUT_ERROR("get_3dl - !('0' <= *r && *r <= '9')");
                    break;
                }
                if (ReadDecimal(r) >= (1u << inBits))
                    LUT_ERROR("get_3dl - value >= (1 << bits_in)");
                ++nodes;
            }
            if (nodes != 17) {
                LUT_ERROR("get_3dl - nodes != 17");
                return false;
            }
            nodeLine = true;
            continue;
        }

        static const char* const invalid[3] = {"get_3dl - invalid input for red", "get_3dl - invalid input for grn",
                                               "get_3dl - invalid input for blu"};
        std::uint32_t rgb[3];
        for (int c = 0; c < 3; ++c) {
            while (r < end && (*r == ' ' || *r == '\t'))
                ++r;
            if (r == end || !IsDigit(*r)) {
                GlobalOmekLog.Log(OmekLogError, __LINE__,
                                  (std::string(OMEK_EFFECT_SOURCE) + invalid[c]).c_str());
                return false;
            }
            // Moves the value to the top of 16 bits: at a depth of 10, 1023 << 6 = 65472; at 12,
            // 4095 << 4 = 65520. Text behind the third number is not looked at.
            rgb[c] = ReadDecimal(r) << (16 - outBits);
        }
        // The line gives red, green, blue; the grid node takes them as green, blue, red.
        SetNode(grid, PermutedNode(k), rgb[1], rgb[2], rgb[0]);
        ++k;
    }
    if (k < OmekLut3dNodes) {
        if (nodeLine)
            LUT_ERROR("get_3dl - data lines < 17 * 17 * 17");
        else
            LUT_ERROR("get_3dl - nodes != 17");
        return false;
    }
    return true;
}

bool get_look_text(const char* text, std::uint16_t* grid)
{
    if (!text || !grid) {
        LUT_ERROR("get_look - invalid parameter(s)");
        return false;
    }
    const char* lut = std::strstr(text, "<LUT>");
    if (!lut) {
        LUT_ERROR("get_look - !char const* const  p_lut = strstr( p_look, \"<LUT>\" )");
        return false;
    }
    // Each search starts behind the previous find, so the tags have to come in the order LUT,
    // size, data.
    const char* sizeTag = std::strstr(lut, "<size>\"");
    if (!sizeTag) {
        LUT_ERROR("get_look - no size");
        return false;
    }
    // The tag with its opening quote is 7 characters long, as is the data tag below.
    const char* r = sizeTag + 7;
    const long size = static_cast<long>(ReadDecimal(r));
    if (size < 17) {
        LUT_ERROR("get_look - size < 17");
        return false;
    }
    // Another size is logged but still loaded; the sampling below copes with sizes from 17 up to
    // MaxLookSize.
    if (size != 64)
        LUT_ERROR("get_look - size != 64");
    const char* dataTag = std::strstr(r, "<data>\"");
    if (!dataTag) {
        LUT_ERROR("get_look - no data");
        return false;
    }
    r = dataTag + 7;
    // Each value takes 8 digits: a grid that the rest of the text cannot
    // hold is refused before anything is allocated.
    if (size > MaxLookSize || 24 * static_cast<std::size_t>(size) * size * size > std::strlen(r)) {
        LUT_ERROR("get_look - ok && tmp_filled < tmp_elements");
        return false;
    }
    const std::size_t elements = 3 * static_cast<std::size_t>(size) * size * size;
    std::vector<float> values(elements);
    std::size_t filled = 0;
    while (filled < elements) {
        while (*r == ' ' || *r == '\t' || *r == '\r' || *r == '\n')
            ++r;
        if (!*r)
            break;
        std::uint32_t bits = 0;
        for (int byte = 0; byte < 4; ++byte) {
            unsigned v = 0;
            for (int digit = 0; digit < 2; ++digit, ++r) {
                const int c = static_cast<unsigned char>(*r);
                // The closing NUL is no hexadecimal digit either, so a value cut short ends here
                // and r does not run past the text.
                if (!std::isxdigit(c)) {
                    LUT_ERROR("get_look - malformed node");
                    return false;
                }
                v = v * 16 + static_cast<unsigned>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
            }
            // The lowest byte comes first: 0000803F is read as 00, 00, 80, 3F and becomes
            // 0x3F800000, the float 1.0.
            bits |= static_cast<std::uint32_t>(v) << (8 * byte);
        }
        // filled does not count this value yet, so the last condition exempts only the final one,
        // which may be followed directly by other text such as a closing quote. The others need
        // white space or the end of the text behind them.
        if (*r && *r != ' ' && *r != '\t' && *r != '\r' && *r != '\n' && filled + 1 < elements) {
            LUT_ERROR("get_look - malformed node");
            return false;
        }
        float f;
        // Copying the bytes is the defined way to view them as a float; a pointer cast would break
        // the aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        values[filled++] = f;
    }
    if (filled < elements) {
        LUT_ERROR("get_look - ok && tmp_filled < tmp_elements");
        return false;
    }
    const auto convert = [](float f) -> std::uint32_t {
        // Below 0 and not-a-number give 0; above 1 the top.
        const double v = static_cast<double>(f) * 65535.0;
        // Written as a negation because each ordered comparison with not-a-number is false; such a
        // value must not reach the cast, whose result would be undefined.
        if (!(v > 0))
            return 0;
        // The cast truncates, so 0.5 gives 32767 from 32767.5.
        return v >= 65535.0 ? 65535u : static_cast<std::uint32_t>(v);
    };
    // Picks the nearest file position for each of the 17 grid positions, without interpolation.
    // With size 64 the step is 63 / 16 = 3.9375, so 1 takes 4, 8 takes 32 and 16 takes 63. Both
    // ends are hit exactly, and size 17 maps each position to itself.
    long source[17];
    for (int a = 0; a < 17; ++a)
        source[a] = static_cast<long>(a * static_cast<double>(size - 1) / 16 + 0.5);
    for (int a = 0; a < 17; ++a)
        for (int b = 0; b < 17; ++b)
            for (int c = 0; c < 17; ++c) {
                // The first index runs slowest in the file: with size 64 the positions 4, 0, 63
                // give node 4 x 4096 + 0 x 64 + 63 = 16447.
                const std::size_t node =
                    (static_cast<std::size_t>(source[a]) * size + source[b]) * size + source[c];
                const float* f = &values[3 * node];
                SetNode(grid, 17 * c + 289 * b + a, convert(f[1]), convert(f[0]), convert(f[2]));
            }
    return true;
}

namespace {

// Up to three integers of a line as "%d %d %d" reads them; the count read.
int ReadIntegers(const char* line, long values[3])
{
    // "10 20 30" gives 3, while "10,20,30" gives 1 because the comma ends the reading. Entries of
    // values beyond the count are not touched.
    int count = 0;
    const char* p = line;
    while (count < 3) {
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        const char* start = p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!IsDigit(*p))
            break;
        char* end = nullptr;
        errno = 0;
        // Starts at the sign, if there is one. strtol clamps to the range of long, and the tests
        // below narrow that to int.
        long v = std::strtol(start, &end, 10);
        if (v > INT_MAX)
            v = INT_MAX;
        if (v < INT_MIN)
            v = INT_MIN;
        values[count++] = v;
        p = end;
    }
    return count;
}

}  // namespace

// Runs line by line through a state machine. Lines are skipped until one begins with the mark of
// either form; that form's header state then leads to its values state. The load succeeds only by
// storing the last node, so data that end early leave done false and fail like a broken line.
bool get_lut3d_text(const char* data, std::size_t size, std::uint16_t* grid)
{
    if (!data || !grid) {
        LUT_ERROR("get_3dlut - invalid parameter(s)");
        return false;
    }
    enum { Start, Lut3dHeader, Lut3dValues, EkdcHeader, EkdcValues } state = Start;
    int shift = 0;
    int k = 0;
    bool done = false, failed = false;
    std::size_t at = 0;
    char line[256];
    while (!done && !failed && at < size) {
        // One line: CR dropped, LF or the end of the data ends it; a line of
        // 255 characters ends the reading.
        std::size_t length = 0;
        bool full = false;
        while (at < size && data[at] != '\n') {
            if (data[at] != '\r') {
                // The last of the 256 bytes is kept for the NUL, so 255 characters still fit and
                // one more sets full. The load then fails, as done is not set.
                if (length == 255) {
                    full = true;
                    break;
                }
                line[length++] = data[at];
            }
            ++at;
        }
        if (full)
            break;
        // Steps over the LF; at the end of the data it passes size, which ends the outer loop.
        ++at;
        line[length] = 0;

        // Zeroed for each line, because ReadIntegers may fill fewer than three entries and
        // negative() looks at all of them.
        long v[3] = {0, 0, 0};
        const auto negative = [&v] { return v[0] < 0 || v[1] < 0 || v[2] < 0; };
        switch (state) {
        case Start:
            if (std::strncmp(line, "<LUT3D", 6) == 0) {
                // With the 12-bit mark on this same line, values move to the top of 16 bits (4095
                // becomes 65520); without it they are stored unshifted.
                shift = std::strstr(line, "BitDepth='12'") ? 4 : 0;
                state = Lut3dHeader;
            } else if (std::strncmp(line, "#EKDC3DLUT", 10) == 0) {
                state = EkdcHeader;
            }
            break;
        case Lut3dHeader:
            // The line with the tag only switches the state; values are taken from the next line
            // on.
            if (std::strstr(line, "<values>"))
                state = Lut3dValues;
            break;
        case Lut3dValues: {
            const int count = ReadIntegers(line, v);
            // Lines that do not begin with a number, such as blank ones or tags, use up no node.
            if (count == 0)
                break;
            if (count < 3 || negative()) {
                // A broken values line, or one with a value no unsigned
                // word can hold, fails the load.
                if (count == 3)
                    LUT_ERROR("get_3dlut - negative value");
                failed = true;
                break;
            }
            SetNode(grid, PermutedNode(k), static_cast<std::uint32_t>(v[1]) << shift,
                    static_cast<std::uint32_t>(v[2]) << shift, static_cast<std::uint32_t>(v[0]) << shift);
            done = ++k == OmekLut3dNodes;
            break;
        }
        case EkdcHeader:
            // The first line without '#' ends the header and is not stored itself; node 0 comes
            // from the line after it.
            if (line[0] != '#')
                state = EkdcValues;
            break;
        case EkdcValues:
            ReadIntegers(line, v);
            if (negative()) {
                LUT_ERROR("get_3dlut - negative value");
                failed = true;
                break;
            }
            // Here the order of the lines is already that of the nodes and the order of the
            // numbers that of the words, so nothing is permuted. The shift multiplies by 16: 100
            // is stored as 1600.
            SetNode(grid, k, static_cast<std::uint32_t>(v[0]) << 4, static_cast<std::uint32_t>(v[1]) << 4,
                    static_cast<std::uint32_t>(v[2]) << 4);
            done = ++k == OmekLut3dNodes;
            break;
        }
    }
    if (!done) {
        LUT_ERROR("OmekIo::get_3dlut() load failed");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The loaders.

bool get_lut(const char* p, int n, OmekEffectValue& value)
{
    std::string path;
    if (!PathText("get_lut", p, n, path))
        return false;
    const std::int64_t magic = Magic("get_lut", p + n, "p + n");
    std::string file;
    if (!ResolveLogged("get_lut", path, file))
        return false;
    QemCore::MtRoBlobPtr blob;
    // The key is the path as the effect wrote it, not the resolved one, together with magic. While
    // an entry stays cached, a change to the file goes unnoticed unless the number changes too.
    if (magic > 0 && Global1DlutCache.Find(blob, path.c_str(), magic)) {
        if (!FillFromBlob(value, blob, 8, 4)) {
            LUT_ERROR("get_lut - !!rVal.mSmartBlob.GetData()");
            return false;
        }
        return true;
    }
    std::vector<char> data;
    if (!ReadWholeFile("get_lut", file, 4, OmekEffectFileMaxBytes, data))
        return false;
    // Leaves out the added NUL and rounds down to whole 32-bit words: a 4098-byte file gives 1024
    // words and its last 2 bytes are dropped.
    const std::size_t words = (data.size() - 1) / 4;
    blob = MakeBlob(data.data(), words * 4);
    if (!blob.Get()) {
        LUT_ERROR("get_lut - OmekIo::AlignedMalloc() failed");
        return false;
    }
    FillFromBlob(value, blob, 8, 4);
    // A failed insert costs only the caching; value already holds the blob.
    if (magic > 0 && !Global1DlutCache.Insert(path.c_str(), magic, &blob))
        LUT_ERROR("get_lut - Global1DlutCache.Insert() failed");
    return true;
}

bool get_3dlut(const char* p, int n, OmekEffectValue& value)
{
    std::string path;
    if (!PathText("get_3dlut", p, n, path))
        return false;
    const std::int64_t magic = Magic("get_3dlut", p + n, "p + n");
    std::string file;
    if (!ResolveLogged("get_3dlut", path, file))
        return false;
    QemCore::MtRoBlobPtr blob;
    // A hit spares the parsing and, for the enciphered form, the child process.
    if (magic > 0 && Global3DlutCache.Find(blob, path.c_str(), magic)) {
        if (!FillFromBlob(value, blob, 7, 1)) {
            LUT_ERROR("get_3dlut - !!rVal.mSmartBlob.GetData()");
            return false;
        }
        return true;
    }
    // The text is parsed into a grid of its own, so a reader that fails half way leaves neither
    // value nor the cache with a partial one.
    std::vector<std::uint16_t> grid(OmekLut3dWords, 0);
    if (!Load3dLutFile(path, file, grid.data()))
        return false;
    blob = MakeBlob(grid.data(), OmekLut3dBytes);
    if (!blob.Get()) {
        LUT_ERROR("get_3dlut - QemCore::MtRoBlobPtr.operator= failed");
        return false;
    }
    FillFromBlob(value, blob, 7, 1);
    if (magic > 0 && !Global3DlutCache.Insert(path.c_str(), magic, &blob))
        LUT_ERROR("get_3dlut - Global3DlutCache.Insert() failed");
    return true;
}

bool get_bytefile(const char* p, int n, OmekEffectValue& value, const char* options)
{
    std::string path;
    if (!PathText("get_bytefile", p, n, path))
        return false;
    const std::int64_t magic = Magic("get_bytefile", options, "p_options");
    std::string file;
    if (!ResolveLogged("get_bytefile", path, file))
        return false;
    QemCore::MtRoBlobPtr blob;
    // The cache is the one get_lut uses. What it holds for a byte file is the final blob, after
    // the subtitle and PNG steps below.
    if (magic > 0 && Global1DlutCache.Find(blob, path.c_str(), magic)) {
        if (!FillFromBlob(value, blob, 7, 1)) {
            LUT_ERROR("get_bytefile - !!rVal.mSmartBlob.GetData()");
            return false;
        }
        return true;
    }
    std::vector<char> data;
    long length = 0;
    if (!ReadFileHead(file, ByteFileHead, data, length))
        return false;
    FileSettings& s = Settings();
    OmekEffectFiles::PngDecoder pngDecoder;
    OmekEffectFiles::SubtitleReader subtitleReader;
    {
        // The pointers are copied so that the decoder and the reader run without the mutex held.
        std::lock_guard<std::mutex> guard(s.lock);
        pngDecoder = s.pngDecoder;
        subtitleReader = s.subtitleReader;
    }
    const std::size_t head = data.size();
    // An MXF file stays in this branch whatever its length, so no more than its head is read here.
    if (head >= sizeof MxfPartitionKey && std::memcmp(data.data(), MxfPartitionKey, sizeof MxfPartitionKey) == 0) {
        // An MXF timed-text file: the resource named by "imageid" replaces
        // the bytes, which stay the head of the file when it cannot be read.
        char id[33] = {};
        if (!OmekOption("imageid", id, sizeof id, options)) {
            LUT_ERROR("get_bytefile - get_bytefile - !OmekOption( \"imageid\" )");
        } else {
            // The resource gets a buffer as large as the head, at most 131072 bytes, and its
            // reported size is tested against that before use. data is replaced only by the swap,
            // so a failing reader leaves the head intact.
            std::vector<char> resource(head);
            int size = 0;
            if (subtitleReader &&
                subtitleReader(file.c_str(), options, id, resource.data(), size, static_cast<int>(head)) &&
                size >= 0 && static_cast<std::size_t>(size) <= head) {
                resource.resize(static_cast<std::size_t>(size));
                data.swap(resource);
            } else {
                LUT_ERROR("get_bytefile - get_bytefile - mxf.GetSubtitleResource() failed");
            }
        }
    } else if (length > ByteFileHead) {
        // Reads the file again from its start, replacing the head. A file of up to 131072 bytes is
        // already complete and skips this.
        if (!ReadWholeFile("get_bytefile", file, 1, OmekEffectFileMaxBytes, data))
            return false;
        data.pop_back();  // the NUL behind the bytes
    }
    // Placed behind both branches, so a PNG image taken out of an MXF file is decoded as well.
    if (data.size() >= sizeof PngSignature && std::memcmp(data.data(), PngSignature, sizeof PngSignature) == 0) {
        std::vector<char> bmp;
        if (pngDecoder && data.size() <= INT_MAX && pngDecoder(data.data(), static_cast<int>(data.size()), bmp) &&
            !bmp.empty())
            data.swap(bmp);
        else
            LUT_ERROR("get_bytefile - the PNG image cannot be decoded");
    }
    blob = MakeBlob(data.data(), data.size());
    if (!blob.Get()) {
        LUT_ERROR("get_bytefile - OmekIo::AlignedMalloc() failed");
        return false;
    }
    FillFromBlob(value, blob, 7, 1);
    if (magic > 0 && !Global1DlutCache.Insert(path.c_str(), magic, &blob))
        LUT_ERROR("get_bytefile - Global1DlutCache.Insert() failed");
    return true;
}
