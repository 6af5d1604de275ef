// The faults of testing/common/TransferFaults.h made below the product by
// the faultfs file system mounted at $FAULTFS_ROOT (scripts/check-faultfs):
// a program compiled with this folder ahead of the tree's include path
// gets these classes in its place, with the same calls. A read fault fails
// the 4096-byte unit of the disk that holds the byte; a bad place for
// writes fails every write from it on (with FAULTFS_BAD_UNIT set: the
// writes of its unit alone); a full disk holds `from` more bytes over all
// files. Each write fault's end adds what ffprobe makes of the
// files left to the file $FAULTFS_REPORT (when it is set).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qemtest {

inline std::string FaultfsRoot()
{
    const char* r = std::getenv("FAULTFS_ROOT");
    return r ? r : "/nonexistent";
}
inline std::string Inside(const std::string& path)
{
    std::string canon = std::filesystem::weakly_canonical(path).string();
    const std::string root = std::filesystem::weakly_canonical(FaultfsRoot()).string();
    if (canon.compare(0, root.size(), root) != 0) {
        ADD_FAILURE() << path << " is not on faultfs (" << root << ")";
        return "/nowhere";
    }
    return canon.substr(root.size());
}
inline void Control(const std::string& line)
{
    std::ofstream(FaultfsRoot() + "/.fault") << line << std::flush;
}
inline int Count()
{
    std::ifstream in(FaultfsRoot() + "/.fault");
    int n = 0;
    in >> n;
    return n;
}
inline void Report(const std::string& text)
{
    if (const char* report = std::getenv("FAULTFS_REPORT"))
        std::ofstream(report, std::ios::app) << text;
}
inline std::string Run(const std::string& command)
{
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

class TransferFault {
public:
    TransferFault(const std::string& path, std::int64_t byte, bool writes)
    {
        const std::string p = Inside(path);
        if (writes) {
            Control("write " + p + " " + std::to_string(byte));
        } else {
            const std::int64_t at = byte / 4096 * 4096;
            Control("read " + p + " " + std::to_string(at) + " " + std::to_string(at + 4096));
        }
    }
    ~TransferFault() { Control("none"); }
    TransferFault(const TransferFault&) = delete;
    TransferFault& operator=(const TransferFault&) = delete;
    int Failed() const { return Count(); }
    int FailedElsewhere() const { return 0; }
};

class DiskFault {
public:
    enum Kind { Bad, Full, Once, Rewrite };
    // FUSE cuts a write of more than 1 MiB into pieces: a piece refused
    // after the first comes back to the writer as a short count without an
    // error, and the writer's write of the rest is taken (Once).
    static constexpr bool kRefusalsMayBeShortCounts = true;
    DiskFault(const std::string& folder, Kind kind, bool writes, std::int64_t from, std::int64_t to = -1)
        : mFolder(folder), mWrites(writes)
    {
        const std::string p = Inside(folder) + "/";
        if (kind == Full)
            Control("full " + p + " " + std::to_string(from));
        else if (kind == Once)
            Control("once " + p + " " + std::to_string(from) + " " + std::to_string(to < 0 ? from + 1 : to));
        else if (kind == Rewrite)
            Control("rewrite " + p + " " + std::to_string(from) + " " + std::to_string(to < 0 ? 0 : to));
        else if (writes && std::getenv("FAULTFS_BAD_UNIT"))
            Control("write " + p + " " + std::to_string(from / 4096 * 4096) + " " +
                    std::to_string(from / 4096 * 4096 + 4096));
        else if (writes)
            Control("write " + p + " " + std::to_string(from));
        else
            Control("read " + p + " " + std::to_string(from) + " " + std::to_string(to < 0 ? from + 1 : to));
        mWhat = (kind == Full      ? "full after "
                 : kind == Once    ? "EIO once at "
                 : kind == Rewrite ? "EIO for the last byte of a rewrite touching "
                 : std::getenv("FAULTFS_BAD_UNIT") ? "EIO in the unit of "
                                                   : "EIO from ") +
                std::to_string(from);
    }
    ~DiskFault()
    {
        const int failed = Count();
        Control("none");
        if (!mWrites)
            return;
        // What ffprobe makes of the files the writer left.
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string text = std::string(t ? t->name() : "?") + " [" + mWhat + ", " + std::to_string(failed) +
                           " refused]\n";
        for (const auto& e : std::filesystem::directory_iterator(mFolder)) {
            if (!e.is_regular_file())
                continue;
            const std::string probe = Run("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets "
                                          "-show_entries format=format_name -of compact=p=0 '" +
                                          e.path().string() + "' 2>&1 | tr '\\n' ' ' | cut -c1-300");
            text += "    " + e.path().filename().string() + " " + std::to_string(e.file_size()) + " bytes: " + probe +
                    "\n";
        }
        Report(text);
    }
    DiskFault(const DiskFault&) = delete;
    DiskFault& operator=(const DiskFault&) = delete;
    int Failed() const { return Count(); }

private:
    std::string mFolder, mWhat;
    bool mWrites;
};

// The end of writing refused: the flush of a close ("close()") or a sync
// ("fsync()", "fdatasync()") of every file opened for writing under
// folder, and the fsync of every folder there; once: the first alone.
class EndFault {
public:
    EndFault(const std::string& folder, const char* call, bool once = false)
    {
        const std::string c = call;
        const bool sync = c == "fsync()" || c == "fdatasync()";
        Control(std::string(sync ? (once ? "fsynconce " : "fsync ") : "close ") + Inside(folder) + "/");
    }
    ~EndFault() { Control("none"); }
    EndFault(const EndFault&) = delete;
    EndFault& operator=(const EndFault&) = delete;
    int Failed() const { return Count(); }
};

// Reads cut short without an error, by counts of any size: faultfs's
// short reads of every file under folder.
class ShortReads {
public:
    explicit ShortReads(const std::string& folder) { Control("short " + Inside(folder) + "/"); }
    ~ShortReads() { Control("none"); }
    ShortReads(const ShortReads&) = delete;
    ShortReads& operator=(const ShortReads&) = delete;
    int Failed() const { return Count(); }
};

// The making of every folder under folder refused (EACCES).
class FolderFault {
public:
    explicit FolderFault(const std::string& folder) { Control("mkdir " + Inside(folder) + "/"); }
    ~FolderFault() { Control("none"); }
    FolderFault(const FolderFault&) = delete;
    FolderFault& operator=(const FolderFault&) = delete;
    int Failed() const { return Count(); }
};

// The files under folder written, and synced after their last write, as
// faultfs saw them (its fsync calls, folders' among them).
class SyncWatch {
public:
    explicit SyncWatch(const std::string& folder) { Control("watch " + Inside(folder) + "/"); }
    ~SyncWatch() { Control("none"); }
    SyncWatch(const SyncWatch&) = delete;
    SyncWatch& operator=(const SyncWatch&) = delete;
    std::vector<std::string> Unsynced() const { return Lines('U'); }
    std::size_t Written() const { return Lines('W').size(); }
    bool FolderSynced(const std::string& folder) const
    {
        const std::vector<std::string> synced = Lines('D');
        return std::find(synced.begin(), synced.end(), Inside(folder)) != synced.end();
    }

private:
    static std::vector<std::string> Lines(char kind)
    {
        std::ifstream in(FaultfsRoot() + "/.fault");
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line))
            if (line.size() > 2 && line[0] == kind && line[1] == ' ')
                out.push_back(line.substr(2));
        return out;
    }
};

}  // namespace qemtest
