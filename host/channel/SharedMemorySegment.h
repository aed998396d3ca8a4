// A POSIX shared-memory segment that carries a large content between processes.
#pragma once
#include "qolt/OwnerPtr.h"

#include <QIODevice>
#include <QString>
#include <cstdint>

namespace qolt::channel {

// A POSIX shared-memory object that carries one large content from one process to another.
// The sender creates it (mode 0600; unnamed until sealed where the system allows, otherwise
// O_CREAT | O_EXCL), writes the content through Writer() and Seal()s it, which gives it a random
// name that starts with "/corvid-<sender pid>-" and was free; the receiver opens it, unlinks the
// name at once and reads the mapping. A segment the sender keeps (KeepAfterSeal) carries one
// content after another to the same receiver, which holds its end meanwhile; it is never named
// again. Backend: shared_memory_unix.
class SharedMemorySegment {
public:
    ~SharedMemorySegment(); // unmaps and closes; the name is left alone

    // A new empty segment that can grow to capacity bytes. The writer copies into the mapping
    // of pages made ready beforehand (they exist, so a write there cannot fault for want of
    // memory) and writes the rest through the file descriptor, so running out of shared memory
    // is a clean write error, never a fault.
    static OwnerPtr<SharedMemorySegment> Create(std::uint64_t capacity, QString* errorText);
    // Opens the segment of that name, unlinks the name, checks that it belongs to this user, is
    // private and holds exactly size bytes, and maps it read-only.
    static OwnerPtr<SharedMemorySegment> OpenAndUnlink(const QString& name, std::uint64_t size, QString* errorText);

    static bool Unlink(const QString& name);
    // "/corvid-<pid>-<32 hex digits>", the only names a receiver opens.
    static bool IsValidName(const QString& name);
    // The prefix of the segments that process pid creates ("corvid-<pid>-", as under /dev/shm).
    static QString FilePrefixOfProcess(qint64 pid);

    // Final once Seal() has succeeded.
    const QString& Name() const { return m_name; }
    const char* Data() const { return m_data; }
    // Sender: the bytes written so far, gathered ones included.
    std::uint64_t Size() const { return m_size + std::uint64_t(m_buffer.size()); }

    // Sender side: a sequential device writing into the segment. Writes fail past the capacity
    // or when the system has no shared memory left.
    QIODevice* Writer();
    // Ends writing, names the segment and closes the sender's descriptor; the segment holds
    // exactly the bytes written. False on failure. A segment to keep (KeepAfterSeal) keeps its
    // descriptor and its writable mapping instead.
    bool Seal(QString* errorText);

    // Sender: Seal keeps this segment open, to write a later content into once its receiver has
    // said that it is done with this one (Rewind). It asks for no ready pages for the next.
    void KeepAfterSeal() { m_keep = true; }
    bool Kept() const { return m_keep; }
    // Sender: after Seal of a kept segment, starts writing a new content into it from its first
    // byte. The pages the last content had are written through the mapping, the rest with
    // pwrite; Seal cuts the object to the new size and keeps the name it had. False when the
    // segment cannot be written again (it is then of no further use).
    bool Rewind(QString* errorText);

    // Sender: keeps a sealed, kept segment for up to ParkMs, and answers the token that takes it
    // back. Its descriptor and mapping go when no one has taken it back in time, on a worker
    // thread, since unmapping a large one costs. connection: a descriptor of its own (or -1) of
    // the socket whose receiver holds the segment; taken over, and shut down when the time is
    // up, so that the receiver lets its end go too.
    static std::uint64_t Park(OwnerPtr<SharedMemorySegment> segment, int connection);
    // The parked segment of that token, or null once it has gone.
    static OwnerPtr<SharedMemorySegment> Unpark(std::uint64_t token);
    // Lets a parked segment go now (on the worker).
    static void DropParked(std::uint64_t token);
    // Lets a segment go on the worker thread of the parked ones.
    static void Release(OwnerPtr<SharedMemorySegment> segment);
    // Default 20 s. Tests shorten it.
    static void SetParkMs(int ms);

    // Receiver: checks this segment, picked up earlier and held since, against a new descriptor
    // of the same name: it must still belong to this user, be private and hold exactly size
    // bytes. Maps more when it has grown; the mapping is kept otherwise.
    bool Recheck(std::uint64_t size, QString* errorText);

    // Receiver: whether the sender cut the object short while this side read the mapping. The
    // read went on over zeros from the first missing page on, so what was read from it is not
    // the content and must be refused; the segment is of no further use.
    bool ReadFault() const;

    // Receiver: keeps the memory of a decoded content of that size in the process once it is
    // freed, so that the next one of about that size is decoded into pages in use already
    // instead of fresh ones the kernel must clear. Growing only, and at most 512 MiB kept. The
    // first call also makes the heap keep pieces of that size whole (their pages).
    static void KeepMemoryForContentsOf(std::uint64_t bytes);
    // Receiver, on the thread that decodes: makes heap for a content of that size ready now (at
    // most 256 MiB): pieces of it are taken, their pages made, and given back to the heap, which
    // keeps them (KeepMemoryForContentsOf).
    static void PrepareMemoryForContentsOf(std::uint64_t bytes);

    // Sender: asks for pages for a content of about that size to be made ready on the helper
    // thread (Create waits for pages that are being made, and takes them).
    static void PrepareForContentOf(std::uint64_t bytes);

    // Whether the pages for a next large segment are ready, waiting up to ms for them (tests).
    static bool WaitForPreparedSegment(int ms);
    // Whether the pages asked for after the last send are ready, or none were asked for (a kept
    // segment asks for none), waiting up to ms (benchmarks).
    static bool WaitForPreparation(int ms);

private:
    class WriteDevice;
    SharedMemorySegment() = default;
    bool Append(const char* data, std::uint64_t size);
    bool Flush();
    bool Publish();
    bool MapForReading(QString* errorText);

    QString m_name;
    int m_fd = -1;
    char* m_data = nullptr;       // receiver: the read-only mapping
    int m_guard = -1;             // receiver: its mapping's slot among those a cut is caught in
    std::uint64_t m_mapped = 0;   // receiver: the length of m_data's mapping (at least m_size)
    char* m_map = nullptr;        // sender: a writable mapping of the m_reserved ready bytes, or null
    std::uint64_t m_mapLength = 0; // sender: the length of m_map's mapping
    std::uint64_t m_fileSize = 0; // sender: the object's size before this content was written
    std::uint64_t m_capacity = 0; // sender: the most it may write
    std::uint64_t m_size = 0;     // bytes written (sender) or held (receiver)
    std::uint64_t m_reserved = 0; // sender: bytes the object had pages for when it was taken
    bool m_unnamed = false;       // sender: named only when sealed
    bool m_failed = false;
    bool m_keep = false;          // sender: Seal keeps the descriptor and the mapping
    bool m_published = false;     // sender: the object has had its name
    bool m_streamed = false;      // sender: written with streaming stores since the last fence
    QByteArray m_buffer;          // sender: small writes gathered into larger ones
    OwnerPtr<QIODevice> m_writer;
};

} // namespace qolt::channel
