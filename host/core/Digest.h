// SHA-256 and HMAC-SHA256 through the system's crypto library.
#pragma once
#include <QByteArray>

#include <functional>
#include <memory>

namespace qolt::digest {

// SHA-256 and HMAC-SHA256 through the system's crypto library, which uses the processor's SHA
// instructions where it has them. Results are the 32 raw bytes.
constexpr int kSize = 32;

QByteArray Sha256(const char* data, qint64 size);
inline QByteArray Sha256(const QByteArray& data) { return Sha256(data.constData(), data.size()); }
// The same digest written to out (kSize bytes), without a buffer of its own: for small inputs,
// where setting up a result costs as much as the hashing.
void Sha256Into(const char* data, qint64 size, char* out);

// HMAC-SHA256 of the bytes with the key. The key's inner and outer pad states are kept per
// thread for the last key used, so that a MAC of a small header costs two compressions of its
// own bytes and one of the inner digest.
QByteArray HmacSha256(const QByteArray& key, const char* data, qint64 size);
void HmacSha256Into(const QByteArray& key, const char* data, qint64 size, char* out);

// A SHA-256 fed piece by piece; after StartHmac, an HMAC-SHA256.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    // Starts over as an HMAC-SHA256 with the key, from the key's pad states kept for this
    // thread (HmacSha256Into); the stream may then be fed and finished on any thread.
    void StartHmac(const QByteArray& key);
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void Add(const char* data, qint64 size);
    void Add(const QByteArray& data) { Add(data.constData(), data.size()); }
    // The digest (or MAC) of everything added; the stream starts over afterwards, with the
    // same key when it has one.
    QByteArray Result();
    // The same written to out (kSize bytes).
    void ResultInto(char* out);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// A SHA-256 of pieces taken on a helper thread while the caller goes on with the next piece:
// Add hands a piece over (once the piece before is hashed) and returns at once. A piece's bytes
// must stay as they are until the next Add, Wait or Result returns. Small pieces are hashed on
// the caller's thread, and the helper is only started by a large one.
class Sha256Behind {
public:
    Sha256Behind();
    ~Sha256Behind();
    Sha256Behind(const Sha256Behind&) = delete;
    Sha256Behind& operator=(const Sha256Behind&) = delete;

    // `write`, when given, is called with the piece on the same thread just before it is hashed
    // (a file writer's bytes go to the file from there); whatever it touches is the helper's
    // until the next Add, Wait or Result returns.
    using PieceWriter = std::function<void(const char* data, qint64 size)>;
    void Add(const char* data, qint64 size, PieceWriter write = nullptr);
    // Returns once every piece handed over is hashed.
    void Wait();
    // The digest of everything added; the hash starts over afterwards.
    QByteArray Result();

private:
    struct Helper;
    std::unique_ptr<Helper> m_helper;
    bool m_noHelper = false;
    Sha256Stream m_sha;
};

} // namespace qolt::digest
