// OmekHeap: a pool of shared, open clips, one per file name, with a count of
// the users that hold each (OmekIo::mLink). The first Attach of a name opens
// the clip (for writing through UpdateSequence, or for reading through
// automatic opening); the Detach that takes the count to 0 deletes it.
//
// Any thread may attach and detach. The heap's lock is held for the whole of
// an Attach, including the opening of a new clip, so two threads attaching
// the same new file open it once. The lock is re-entrant: a clip that
// attaches further clips of the same heap while it is being opened does not
// block itself. Clips are deleted outside the lock.
#pragma once

#include <mutex>
#include <set>
#include <string>

class OmekIo;

class OmekHeap {
public:
    OmekHeap() = default;
    // Deletes the clips still pooled (logged).
    ~OmekHeap();
    OmekHeap(const OmekHeap&) = delete;
    OmekHeap& operator=(const OmekHeap&) = delete;

    // The pooled clip of fileTemplate with one more user, or, unless
    // findOnly, a newly opened one. False with rpClip null on failure.
    bool Attach(OmekIo*& rpClip, const char* fileTemplate, const char* options, bool findOnly, bool autoOpen,
                int autoopenflags);
    // Gives one use of a pooled clip back and sets the holder's pointer to
    // null; the last use deletes the clip (deleted true). False, with the
    // pointer left as it was, for a clip this heap does not hold.
    bool Detach(OmekIo*& rpClip, bool* deleted);

private:
    // The link that points at the first clip whose name does not compare
    // below fileTemplate.
    OmekIo** Position(const char* fileTemplate);
    // A new clip for fileTemplate, opened as Attach describes; null on
    // failure (logged).
    OmekIo* Open(const char* fileTemplate, const char* options, bool autoOpen, int autoopenflags);

    OmekIo* mpHead = nullptr;              // list through OmekIo::mSucc, ascending by name
    std::recursive_mutex mLock;
    std::set<std::string> mOpening;        // names being opened under the lock
};

// The heap of the auxiliary side clips (ancillary-data MXF files).
OmekHeap& OmekAuxHeap();
// The heap of the metadata clips that effects read extension headers from.
OmekHeap& GlobalOmekMetadataHeap();
