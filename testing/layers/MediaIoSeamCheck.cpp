// Every byte a media reader or writer moves goes through the one I/O layer
// of platform/os (UnbufferedFile.h, BlockWriter.h, WindowCache.h,
// BufferedFile.h, FileHandle.h), so that the transfer fault hook reaches
// it: no production source of the media modules, their SDK layers or the
// core's file objects opens, reads or writes a file with the C library, the
// POSIX calls, the C++ streams, Qt's file classes, FFmpeg's own file
// protocol (FFmpeg's demuxers and muxers get their files from platform/ffio,
// an AVIOContext on the layer), or a library that opens a file by its name
// (OpenEXR's file classes get the layer's streams, not names). The few
// functions that do so for something that is not media, or that only look
// as if they did, are named below with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace media_io_seam {

const fs::path kRoot = QEM_SOURCE_ROOT;

// The folders of the media readers and writers and of what they read files
// with (platform/os, the layer itself, is not among them).
const char* const kMediaFolders[] = {
    "omek", "libqemmxf", "libqemfilemodification", "platform/mxflib", "platform/asdcp", "platform/sdk", "qemcore",
};

// Functions (or classes) whose hits are not media bytes, with the reason:
// the hits inside them, from the line that names them to the end of their
// body (or declaration), are left. An entry that no longer covers a hit
// fails the check, so the list stays true.
struct NotMedia {
    const char* file;
    const char* function;  // as the definition names it ("Class::Member", a free function, a class)
    const char* reason;
};

const NotMedia kNotMedia[] = {
    {"omek/pixel/OmekLut.cpp", "ReadWholeFile", "effect LUT files: effect settings from the effect folders"},
    {"omek/pixel/OmekLut.cpp", "ReadFileHead", "effect byte files: effect settings from the effect folders"},
    {"omek/pixel/OmekLut.cpp", "OmekEffectFiles::SetDecryptKeyFile", "the key file of the effect files"},
    {"omek/io/OmekConfig.cpp", "LineSource", "the media library's configuration file"},
    {"omek/io/OmekConfig.cpp", "OmekConfigRead", "the media library's configuration file"},
    {"omek/io/OmekConfig.cpp", "OmekIo::Config", "the media library's configuration file"},
    {"omek/io/OmekConfig.h", "OmekConfigRead", "the media library's configuration file"},
    {"omek/client/OmekClientIoNet.cpp", "OmekClientIoVMCI::ConfigLine",
     "the virtual machine configuration file of the engine client"},
    {"platform/sdk/cuda/QemCudaRuntime.cpp", "LoadLocked", "the device profile of the emulated CUDA runtime"},
    {"qemcore/QtLogHandler.cpp", "QtMessageAdaptor", "log lines to standard error"},
    {"qemcore/QtLogHandler.cpp", "QtLogHandler::ReportFatal", "log lines to standard error"},
    {"omek/quicktime/qtparse.cpp", "main", "a command-line tool: its messages to standard error"},
    {"omek/io/OmekFileFormat.cpp", "OmekFileFormat::OmekFileFormat", "members named read and write initialised; no file call"},
    {"qemcore/XmlFile.cpp", "WriteXmlDocument", "XML settings files"},
    {"qemcore/XmlFile.cpp", "XmlFileBase::LoadDoc", "XML settings files"},
};

bool IsSource(const fs::path& path)
{
    static const char* const kExtensions[] = {".h", ".hpp", ".c", ".cc", ".cpp", ".inl"};
    const std::string extension = path.extension().string();
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char* e) { return extension == e; });
}

// The text with its comments and the contents of its string and character
// literals blanked (line breaks kept), so that a call named in a comment or
// a message is no call.
std::string Code(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
            out.append(static_cast<std::size_t>(std::count(text.begin() + i, text.begin() + stop, '\n')), '\n');
            i = stop;
        } else if (text[i] == '"' && i > 0 && text[i - 1] == 'R') {
            // A raw string R"delimiter( ... )delimiter".
            const std::size_t open = text.find('(', i);
            const std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
            const std::size_t end = open == std::string::npos ? std::string::npos : text.find(close, open);
            const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
            out += "\"\"";
            out.append(static_cast<std::size_t>(std::count(text.begin() + i, text.begin() + stop, '\n')), '\n');
            i = stop;
        } else if (text[i] == '"' || (text[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
            // (A quote after a digit is a digit separator.)
            const char quote = text[i];
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != quote && text[j] != '\n')
                j += text[j] == '\\' ? 2 : 1;
            out += quote;
            out += quote;
            i = j + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

struct Hit {
    int line;
    std::string call;
};

// The file calls in code: C library and POSIX calls, the C++ file streams,
// FFmpeg's opening of a file by its name (avformat_open_input on a context
// of one's own AVIOContext names no file: its second argument is nullptr). A name preceded by ".", "->" or a scope
// other than the global one is a member; a name after a type (a
// declaration) or with an empty argument list (a member's call within its
// class) is no POSIX call either.
std::vector<Hit> FileCalls(const std::string& code)
{
    static const std::regex kCall(
        R"((^|[^\w.>:])((?:::|std::)?)(fopen|fopen64|fdopen|freopen|fread|fwrite|fgets|fputs|fprintf|vfprintf|fscanf|)"
        R"(fseek|fseeko|ftell|ftello|fclose|fflush|fgetc|fputc|getc|putc|rewind|open|open64|openat|creat|pread|)"
        R"(pwrite|pread64|pwrite64|read|write|readv|writev|lseek|ftruncate|fsync|fdatasync|close|mmap|)"
        R"(avformat_open_input|avio_open|avio_open2)\s*\(\s*(\)?))");
    static const std::regex kNoFile(R"(^\s*[^,()]+,\s*nullptr\s*,)");
    static const std::regex kStream(R"(\b(std::)?(i|o)?fstream\b|\bstd::filebuf\b|\bFILE\s*\*|\bQ(Save)?File\b)");
    // Libraries that open (or take a C stream of) a file by its name.
    static const std::regex kLibrary(
        R"((^|[^\w.>:])(png_init_io|jpeg_stdio_src|jpeg_stdio_dest|TIFFOpen|TIFFOpenW|TIFFFdOpen|)"
        R"(opj_stream_create_default_file_stream|opj_stream_create_file_stream|sf_open|xmlReadFile|xmlParseFile)\s*\()");
    // OpenEXR's file classes made on a name rather than on a stream (their
    // first argument names none).
    static const std::regex kExr(
        R"(\bImf::((?:Rgba|Tiled|TiledRgba|MultiPart|DeepScanLine|DeepTiled|Aces)?(?:Input|Output)File|)"
        R"(StdIFStream|StdOFStream)\s*(?:\w+\s*)?[({]\s*([^,(){}]*))");
    static const std::set<std::string> kPosix = {"open", "read", "write", "close", "creat", "lseek", "mmap",
                                                 "readv", "writev", "pread", "pwrite", "openat", "open64"};
    static const std::set<std::string> kAfterWords = {"return", "else", "do"};
    std::vector<Hit> hits;
    std::istringstream lines(code);
    std::string line;
    static const char* const kWords[] = {"open", "read", "write", "close", "seek", "tell", "put", "get", "flush",
                                         "sync", "trunc", "mmap", "creat", "rewind", "printf", "scanf", "stream",
                                         "FILE", "filebuf", "File", "Open", "io", "stdio", "Stream"};
    for (int number = 1; std::getline(lines, line); ++number) {
        // Most lines name none of them: the expressions run on the others.
        if (std::none_of(std::begin(kWords), std::end(kWords),
                         [&](const char* w) { return line.find(w) != std::string::npos; }))
            continue;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), kCall); it != std::sregex_iterator(); ++it) {
            const std::smatch& m = *it;
            const std::string name = m[3];
            const bool qualified = m[2].length() > 0;
            if (name == "avformat_open_input" &&
                std::regex_search(line.substr(static_cast<std::size_t>(m.position(0) + m.length(0))), kNoFile))
                continue;
            if (!qualified && kPosix.count(name)) {
                if (m[4].length() > 0)
                    continue;  // name(): a member's call
                // A name after a word that is no keyword is declared here.
                std::string before = line.substr(0, static_cast<std::size_t>(m.position(2)));
                while (!before.empty() && (before.back() == ' ' || before.back() == '*' || before.back() == '&'))
                    before.pop_back();
                std::size_t start = before.size();
                while (start > 0 && (std::isalnum(static_cast<unsigned char>(before[start - 1])) || before[start - 1] == '_'))
                    --start;
                const std::string word = before.substr(start);
                if (!word.empty() && !kAfterWords.count(word))
                    continue;
            }
            hits.push_back({number, (qualified ? m[2].str() : std::string()) + name + "("});
        }
        if (line.compare(line.find_first_not_of(" \t") == std::string::npos ? 0 : line.find_first_not_of(" \t"), 8,
                         "#include") == 0)
            continue;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), kLibrary); it != std::sregex_iterator(); ++it)
            hits.push_back({number, (*it)[2].str() + "("});
        for (auto it = std::sregex_iterator(line.begin(), line.end(), kExr); it != std::sregex_iterator(); ++it) {
            const std::string first = (*it)[2];
            if (!std::regex_search(first, std::regex("[Ss]tream")))
                hits.push_back({number, "Imf::" + (*it)[1].str() + " by name"});
        }
        std::smatch m;
        if (std::regex_search(line, m, kStream))
            hits.push_back({number, m[0]});
    }
    return hits;
}

// The lines [first, last] of the definitions (or declarations) of a
// function or class named name in code: from the line that names it to
// the end of its body (or of its declaration). A call is none: a function's
// parameters are followed by qualifiers (and a constructor's initialisers)
// and its body, or a declaration's name follows its type.
std::vector<std::pair<int, int>> Extents(const std::string& code, const std::string& name)
{
    std::vector<std::pair<int, int>> extents;
    const auto lineOf = [&](std::size_t at) {
        return 1 + static_cast<int>(std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    const std::regex kName("(^|[^\\w:])((?:class|struct)\\s+)?" + name + "\\b");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), kName); it != std::sregex_iterator(); ++it) {
        const std::size_t start = static_cast<std::size_t>(it->position(0) + (*it)[1].length());
        const bool type = (*it)[2].length() > 0;
        std::size_t i = static_cast<std::size_t>(it->position(0) + it->length(0));
        if (!type) {
            while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i])))
                ++i;
            if (i >= code.size() || code[i] != '(')
                continue;
            for (int depth = 0; i < code.size(); ++i) {
                depth += code[i] == '(' ? 1 : code[i] == ')' ? -1 : 0;
                if (depth == 0)
                    break;
            }
            ++i;
        }
        bool initialisers = false;
        std::size_t j = i;
        for (; j < code.size() && code[j] != '{' && code[j] != ';'; ++j) {
            const char c = code[j];
            const bool scope = c == ':' && ((j + 1 < code.size() && code[j + 1] == ':') || code[j - 1] == ':');
            initialisers = initialisers || (c == ':' && !scope);
            if (!type && !initialisers && !std::isalnum(static_cast<unsigned char>(c)) &&
                !std::isspace(static_cast<unsigned char>(c)) && !std::strchr("&*<>-_,:=", c))
                break;
        }
        if (j >= code.size() || (code[j] != '{' && code[j] != ';'))
            continue;
        if (code[j] == ';' && !type) {
            // A declaration names a type before the function: a call
            // follows an operator or the statement before it.
            std::size_t k = start;
            while (k > 0 && std::isspace(static_cast<unsigned char>(code[k - 1])))
                --k;
            if (k == 0 || !(std::isalnum(static_cast<unsigned char>(code[k - 1])) || std::strchr("_*&>", code[k - 1])))
                continue;
            const std::size_t word = code.find_last_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", k - 1);
            const std::string before = code.substr(word == std::string::npos ? 0 : word + 1, k - (word == std::string::npos ? 0 : word + 1));
            if (before == "return" || before == "else" || before == "do")
                continue;
        }
        std::size_t end = j;
        if (code[j] == '{')
            for (int depth = 0; end < code.size(); ++end) {
                depth += code[end] == '{' ? 1 : code[end] == '}' ? -1 : 0;
                if (depth == 0)
                    break;
            }
        extents.emplace_back(lineOf(start), lineOf(end));
    }
    return extents;
}

std::vector<fs::path> MediaSources()
{
    std::vector<fs::path> files;
    for (const char* folder : kMediaFolders) {
        const fs::path root = kRoot / folder;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory()) {
                const std::string name = it->path().filename().string();
                if (name == "tests" || name.empty() || name[0] == '.')
                    it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && IsSource(it->path()))
                files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(MediaIoSeam, NoMediaModuleMovesFileBytesOutsideTheLayer)
{
    std::vector<std::string> outside;
    std::set<const NotMedia*> used;
    std::size_t files = 0;
    for (const fs::path& path : MediaSources()) {
        ++files;
        const std::string relative = path.lexically_relative(kRoot).generic_string();
        const std::string code = Code(Read(path));
        const std::vector<Hit> hits = FileCalls(code);
        if (hits.empty())
            continue;
        std::vector<std::pair<const NotMedia*, std::pair<int, int>>> exempt;
        for (const NotMedia& entry : kNotMedia)
            if (relative == entry.file)
                for (const auto& extent : Extents(code, entry.function))
                    exempt.emplace_back(&entry, extent);
        for (const Hit& h : hits) {
            const auto covering = std::find_if(exempt.begin(), exempt.end(), [&](const auto& e) {
                return e.second.first <= h.line && h.line <= e.second.second;
            });
            if (covering != exempt.end())
                used.insert(covering->first);
            else
                outside.push_back(relative + ":" + std::to_string(h.line) + ": " + h.call);
        }
    }
    EXPECT_GT(files, 500u) << "the media folders were not found under " << kRoot;
    std::string text;
    for (const std::string& o : outside)
        text += "\n  " + o;
    EXPECT_TRUE(outside.empty()) << "file I/O outside platform/os (use qemos::BufferedFile, BlockWriter, "
                                    "WindowCache or OverlappedBatch):"
                                 << text;
    for (const NotMedia& entry : kNotMedia)
        EXPECT_TRUE(used.count(&entry)) << entry.file << ": " << entry.function << " is listed (" << entry.reason
                                        << ") but holds no such call: drop it from the list";
}

// The scanner itself: what it must find, it finds, and what only looks like
// a file call, it leaves.
TEST(MediaIoSeam, TheScannerFindsFileCallsAndLeavesTheRest)
{
    struct Case {
        const char* code;
        const char* found;  // "" when nothing is
    };
    const Case cases[] = {
        {"f = std::fopen(name, \"rb\");", "std::fopen("},
        {"static std::FILE* Open(const char* name);", "FILE*"},
        {"n = fread(buffer, 1, size, f);", "fread("},
        {"if (::pwrite(fd, p, n, at) < 0)", "::pwrite("},
        {"const ssize_t n = read(fd, buffer, count);", "read("},
        {"return write(fd, buffer, count);", "write("},
        {"std::ifstream in(path, std::ios::binary);", "std::ifstream"},
        {"avio_open(&out->pb, name, AVIO_FLAG_WRITE);", "avio_open("},
        {"rc = avformat_open_input(&ctx, path, nullptr, nullptr);", "avformat_open_input("},
        {"rc = avformat_open_input(&container, nullptr, iff, nullptr);", ""},
        {"rc = qemffio::OpenInput(&ctx, path, nullptr, nullptr, io);", ""},
        {"mFile->Read(buffer, count);", ""},
        {"stream.read(buffer, count);", ""},
        {"material->write(0, data, size);", ""},
        {"int Material::write(int stream, const void* data, int size)", ""},
        {"virtual int write(int stream, const void* data, int size) = 0;", ""},
        {"close();", ""},
        {"// fopen(name) is not used here", ""},
        {"Log(\"fopen() failed\");", ""},
        {"std::snprintf(text, sizeof text, \"%d\", n);", ""},
        {"qemos::BufferedFile file; file.Open(path, qemos::BufferedFile::ReadOnly);", ""},
        // Libraries that open a file by its name, and Qt's file classes.
        {"file.reset(new Imf::RgbaInputFile(name.get(), threads));", "Imf::RgbaInputFile by name"},
        {"Imf::InputFile file(name.get(), GlobalThreads());", "Imf::InputFile by name"},
        {"Imf::OutputFile out(path, header);", "Imf::OutputFile by name"},
        {"Imf::RgbaInputFile file(stream, threads);", ""},
        {"LayerFile<Imf::InputFile> file(name.get(), threads);", ""},
        {"std::unique_ptr<Imf::RgbaInputFile> file;", ""},
        {"TIFF* tiff = TIFFOpen(name, \"r\");", "TIFFOpen("},
        {"png_init_io(png, file);", "png_init_io("},
        {"jpeg_stdio_dest(&info, out);", "jpeg_stdio_dest("},
        {"stream = opj_stream_create_default_file_stream(name, 1);", "opj_stream_create_default_file_stream("},
        {"QFile file(path);", "QFile"},
        {"QSaveFile file(path);", "QSaveFile"},
        {"#include <QFile>", ""},
    };
    for (const Case& c : cases) {
        const std::vector<Hit> hits = FileCalls(Code(c.code));
        if (*c.found == '\0') {
            EXPECT_TRUE(hits.empty()) << c.code << " gave " << (hits.empty() ? "" : hits[0].call);
        } else {
            ASSERT_EQ(hits.size(), 1u) << c.code;
            EXPECT_EQ(hits[0].call, c.found) << c.code;
        }
    }
    // Comments over lines and raw strings hide what they hold; the lines
    // after them count on.
    const std::vector<Hit> hits = FileCalls(Code("/* fopen(a)\n fread(b) */ x = R\"(fwrite(c))\";\nfclose(f);"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].line, 3);
    EXPECT_EQ(hits[0].call, "fclose(");
}

// An exemption names a function (or a class): it covers that function's
// lines, from its name to the end of its body or declaration, and no call
// of it, nor another function of the file.
TEST(MediaIoSeam, AnExemptionCoversItsFunctionOnly)
{
    const std::string code = Code(
        "bool Listed(const char* name);\n"             // 1: a declaration
        "bool Listed(const char* name)\n"              // 2
        "{\n"                                          // 3
        "    return std::fopen(name, \"r\") != 0;\n"  // 4
        "}\n"                                          // 5
        "Reader::Reader(int n) : mN(n), mF(Listed(\"a\"))\n"  // 6: a call in an initialiser
        "{\n"                                          // 7
        "    if (Listed(\"b\")) {\n"                   // 8: a call before a block
        "        mFile = std::fopen(\"c\", \"r\");\n"  // 9
        "    }\n"                                      // 10
        "    x = Listed(\"d\");\n"                     // 11: a call
        "}\n"                                          // 12
        "struct Holder {\n"                            // 13
        "    std::FILE* mFile = nullptr;\n"            // 14
        "};\n");                                       // 15
    using Lines = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Extents(code, "Listed"), (Lines{{1, 1}, {2, 5}}));
    EXPECT_EQ(Extents(code, "Reader::Reader"), (Lines{{6, 12}}));
    EXPECT_EQ(Extents(code, "Holder"), (Lines{{13, 15}}));
    EXPECT_TRUE(Extents(code, "Missing").empty());
}

}  // namespace media_io_seam
