// qemos::WriteBackTimer: the process's write-back timer. Writers that keep
// what they were given in memory for a while (aligned blocks, a cache
// block in use) register with it, and it calls each of them every
// kTickMilliseconds, so that what a recording was given is on the disk
// within a second whatever its pace, and a reader of the growing file finds
// it there. One thread runs it, started by the first client and kept for
// the process (idle while no client is registered).
#pragma once

namespace qemos {

class WriteBackClient {
public:
    // On the timer's thread: hands what is held to the disk (without
    // waiting for a lock the client's own calls hold long).
    virtual void WriteBack() = 0;

protected:
    ~WriteBackClient() = default;
};

class WriteBackTimer {
public:
    static constexpr int kTickMilliseconds = 250;

    static void Add(WriteBackClient* client);
    // After it returns the timer does not call the client any more. Not
    // called with a lock held that the client's WriteBack waits for.
    static void Remove(WriteBackClient* client);
};

}  // namespace qemos
