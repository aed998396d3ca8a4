// Hashing or MACing a large payload on a helper thread while it travels.
#pragma once
#include <QByteArray>

#include <memory>

namespace qolt::channel {

// The SHA-256 of a large payload, taken while the payload is still being written or received:
// a helper thread of the process hashes the bytes behind the thread that puts them in place, so
// that the digest is ready soon after the last byte instead of one pass over the whole payload
// later. A thread that waits for the digest hashes what is left itself rather than wait for the
// helper, so a hash never takes longer than it would on the waiting thread alone, whatever else
// the helper has to do.
//
// The filling thread owns the buffer and says how far it is filled; the hash reads only bytes
// said to be in place, and never writes them. One thread fills and waits; the helper is the
// only other thread that touches the buffer.
class PayloadHash {
public:
    // Hashes the bytes at data as they are said to be there. keep, when given, is held until the
    // hash is done or cancelled: the buffer, when the hash may outlive its filler.
    static std::shared_ptr<PayloadHash> Start(const char* data, QByteArray keep = QByteArray());
    // The same for HMAC-SHA256(key, prefix || the bytes): a payload authenticated by a trailer.
    static std::shared_ptr<PayloadHash> StartMac(const QByteArray& key, const QByteArray& prefix, const char* data,
                                                 QByteArray keep = QByteArray());

    ~PayloadHash();
    PayloadHash(const PayloadHash&) = delete;
    PayloadHash& operator=(const PayloadHash&) = delete;

    // The first `bytes` bytes are in place.
    void Filled(qint64 bytes);
    // The SHA-256 (or the MAC) of the first `bytes` bytes, which must all be in place: waits for (and helps
    // with) what is not hashed yet. A second call answers the same.
    QByteArray Finish(qint64 bytes);
    // Nothing more is hashed; returns once the helper has let go of the buffer.
    void Cancel();

    struct State;

private:
    PayloadHash();
    static std::shared_ptr<PayloadHash> Begin(const QByteArray* key, const QByteArray& prefix, const char* data,
                                              QByteArray keep);
    std::shared_ptr<State> m_state;
};

} // namespace qolt::channel
