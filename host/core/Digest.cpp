// SHA-256 and HMAC-SHA256 through the system's crypto library.
#include "core/Digest.h"

// The plain SHA-256 calls keep their state in a struct of their own, which copies without an
// allocation; the provider interface allocates a context per use and per copy, which costs
// more than hashing a small header. They are still offered by the crypto library, marked as old.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <QtGlobal>

#include <cstring>

namespace qolt::digest {

namespace {

// HMAC's two pad states for the last key this thread used: SHA-256 after the key's block XOR
// 0x36 (inner) and XOR 0x5c (outer). A key longer than a block is hashed first, and a shorter
// one padded with zero bytes, as HMAC defines.
struct MacContext {
    QByteArray key;
    bool ready = false;
    SHA256_CTX inner;
    SHA256_CTX outer;

    ~MacContext() { Forget(); }

    void Forget()
    {
        key.fill('\0');
        key.clear();
        OPENSSL_cleanse(&inner, sizeof inner);
        OPENSSL_cleanse(&outer, sizeof outer);
        ready = false;
    }

    void Start(const QByteArray& wanted)
    {
        if (ready && key == wanted)
            return;
        Forget();
        unsigned char block[SHA256_CBLOCK] = {};
        if (wanted.size() > SHA256_CBLOCK)
            SHA256(reinterpret_cast<const unsigned char*>(wanted.constData()), size_t(wanted.size()), block);
        else if (!wanted.isEmpty())
            std::memcpy(block, wanted.constData(), size_t(wanted.size()));
        unsigned char pad[SHA256_CBLOCK];
        for (int i = 0; i < SHA256_CBLOCK; ++i)
            pad[i] = block[i] ^ 0x36;
        SHA256_Init(&inner);
        SHA256_Update(&inner, pad, sizeof pad);
        for (int i = 0; i < SHA256_CBLOCK; ++i)
            pad[i] = block[i] ^ 0x5c;
        SHA256_Init(&outer);
        SHA256_Update(&outer, pad, sizeof pad);
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(pad, sizeof pad);
        key = wanted;
        key.detach(); // its own copy, wiped when it goes
        ready = true;
    }
};

} // namespace

QByteArray Sha256(const char* data, qint64 size)
{
    QByteArray out(kSize, Qt::Uninitialized);
    Sha256Into(data, size, out.data());
    return out;
}

void Sha256Into(const char* data, qint64 size, char* out)
{
    SHA256_CTX context;
    SHA256_Init(&context);
    if (size > 0)
        SHA256_Update(&context, data, size_t(size));
    SHA256_Final(reinterpret_cast<unsigned char*>(out), &context);
}

QByteArray HmacSha256(const QByteArray& key, const char* data, qint64 size)
{
    QByteArray out(kSize, Qt::Uninitialized);
    HmacSha256Into(key, data, size, out.data());
    return out;
}

namespace {

MacContext& threadMacContext(const QByteArray& key)
{
    thread_local MacContext context;
    context.Start(key);
    return context;
}

} // namespace

void HmacSha256Into(const QByteArray& key, const char* data, qint64 size, char* out)
{
    const MacContext& context = threadMacContext(key);
    unsigned char innerDigest[SHA256_DIGEST_LENGTH];
    SHA256_CTX pass = context.inner;
    if (size > 0)
        SHA256_Update(&pass, data, size_t(size));
    SHA256_Final(innerDigest, &pass);
    pass = context.outer;
    SHA256_Update(&pass, innerDigest, sizeof innerDigest);
    SHA256_Final(reinterpret_cast<unsigned char*>(out), &pass);
    OPENSSL_cleanse(innerDigest, sizeof innerDigest);
}

struct Sha256Stream::Context {
    SHA256_CTX state;
    // An HMAC's: the inner pad state it starts from and the outer one it ends with.
    bool keyed = false;
    SHA256_CTX inner;
    SHA256_CTX outer;

    ~Context()
    {
        OPENSSL_cleanse(this, sizeof *this);
    }

    void Restart()
    {
        if (keyed)
            state = inner;
        else
            SHA256_Init(&state);
    }
};

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>())
{
    SHA256_Init(&m_context->state);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::StartHmac(const QByteArray& key)
{
    const MacContext& context = threadMacContext(key);
    m_context->keyed = true;
    m_context->inner = context.inner;
    m_context->outer = context.outer;
    m_context->Restart();
}

void Sha256Stream::Add(const char* data, qint64 size)
{
    if (size > 0)
        SHA256_Update(&m_context->state, data, size_t(size));
}

QByteArray Sha256Stream::Result()
{
    QByteArray out(kSize, Qt::Uninitialized);
    ResultInto(out.data());
    return out;
}

void Sha256Stream::ResultInto(char* out)
{
    Context& c = *m_context;
    if (c.keyed) {
        unsigned char innerDigest[SHA256_DIGEST_LENGTH];
        SHA256_Final(innerDigest, &c.state);
        c.state = c.outer;
        SHA256_Update(&c.state, innerDigest, sizeof innerDigest);
        OPENSSL_cleanse(innerDigest, sizeof innerDigest);
    }
    SHA256_Final(reinterpret_cast<unsigned char*>(out), &c.state);
    c.Restart();
}

} // namespace qolt::digest
