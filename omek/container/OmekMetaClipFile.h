// OmekMetaClipFile: writes clip lists ("## Omek Meta Clip ##" files, ".zolt"),
// the text form of a meta clip's member chain that omek_cliplist_open reads.
//
//   ## Omek Meta Clip ##
//   "./a.mxf",start=0,count=50,pixel=...      a segment (names trigraph-escaped)
//   ++"./a_ch2.wav",channels=1                 a further channel of the segment
//   **"volume",start=0,count=10,vol=-6         an effect of the chain
//
// Entries are collected in memory; Commit writes them to the file (or hands
// them out as text). The file begins "??" until it is complete, so a list
// whose writing failed part-way is refused by the reader; a list that could
// not be committed is removed by the destructor. Option entries that hold
// keys ("key=", "...key=") are never written.
#pragma once

#include "platform/os/BufferedFile.h"

#include <memory>
#include <string>

class OmekIo;

class OmekMetaClipFile {
public:
    enum ChainFlags { WriteEffects = 1, WriteChannels = 2, WriteAudioChain = 4, WriteCounts = 16 };

    // fileName empty: a writer that only produces text. withoutRelativeNames:
    // members in the list's folder keep their full names.
    OmekMetaClipFile(const std::string& fileName, bool overwriteAllowed, bool withoutRelativeNames);
    ~OmekMetaClipFile();
    OmekMetaClipFile(const OmekMetaClipFile&) = delete;
    OmekMetaClipFile& operator=(const OmekMetaClipFile&) = delete;

    // One entry: a clip (new segment, or a channel with secondary) or an
    // effect. nameEscaped: name is trigraph-escaped already.
    bool Insert(const char* name, bool nameEscaped, const char* options, bool secondary, bool effect);
    // Every segment of the chain at head (flags: ChainFlags).
    bool Insert(OmekIo* head, int flags);
    bool Commit();
    bool Commit(std::string& text, bool withHeader);

    bool IsBorked() const { return mBorked; }
    bool IsSealed() const { return mSealed; }

    // The options written for a member: its own, completed with its audio
    // and video facts; with counts, "start=0,count=<total>," in front.
    std::string MemberOptions(OmekIo* clip, bool counts) const;

private:
    bool OverWriteCheck();
    bool InsertChain(OmekIo* head, int flags);
    bool InsertClip(OmekIo* clip, int flags, bool secondary);

    std::string mFileName;
    bool mOverwriteAllowed;
    std::string mFolderPrefix;
    bool mAudioFacts = true;
    bool mVideoFacts = true;
    std::string mContent;
    // Through the media I/O layer; null while no file is being written.
    std::unique_ptr<qemos::BufferedFile> mFile;
    bool mBorked = false;
    bool mSealed = false;
};

// Removes every option entry whose key is "key" or ends in "key" (case
// folded): key material is neither stored in lists nor traced.
std::string OmekMetaClipStripKeys(const std::string& options);
