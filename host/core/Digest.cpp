#include "core/Digest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <QtGlobal>

namespace qolt::digest {

namespace {

// Fetched once: an implicit fetch on every use costs more than hashing a small header.
const EVP_MD* sha256()
{
    static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!md)
        qFatal("the crypto library offers no SHA-256");
    return md;
}

EVP_MAC* hmac()
{
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac)
        qFatal("the crypto library offers no HMAC");
    return mac;
}

struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

void addPieces(EVP_MD_CTX* ctx, const char* data, qint64 size)
{
    if (size > 0)
        EVP_DigestUpdate(ctx, data, size_t(size));
}

QByteArray finish(EVP_MD_CTX* ctx)
{
    QByteArray out(kSize, Qt::Uninitialized);
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()), &n);
    return out;
}

// The keyed HMAC state for the last key this thread used.
struct MacContext {
    EVP_MAC_CTX* ctx = nullptr;
    QByteArray key;
    ~MacContext() { EVP_MAC_CTX_free(ctx); }

    bool Start(const QByteArray& wanted)
    {
        if (ctx && key == wanted)
            return EVP_MAC_init(ctx, nullptr, 0, nullptr) == 1; // the same key again
        EVP_MAC_CTX_free(ctx);
        ctx = EVP_MAC_CTX_new(hmac());
        key = wanted;
        char digestName[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                     OSSL_PARAM_construct_end()};
        // A key shorter than a block is padded with zero bytes, so the empty key is one zero byte.
        static const unsigned char zero = 0;
        const unsigned char* k = wanted.isEmpty() ? &zero : reinterpret_cast<const unsigned char*>(wanted.constData());
        const size_t kSizeBytes = wanted.isEmpty() ? 1 : size_t(wanted.size());
        if (!ctx || EVP_MAC_init(ctx, k, kSizeBytes, params) != 1) {
            EVP_MAC_CTX_free(ctx);
            ctx = nullptr;
            return false;
        }
        return true;
    }
};

} // namespace

QByteArray Sha256(const char* data, qint64 size)
{
    thread_local DigestContext context;
    EVP_DigestInit_ex2(context.ctx, sha256(), nullptr);
    addPieces(context.ctx, data, size);
    return finish(context.ctx);
}

QByteArray HmacSha256(const QByteArray& key, const char* data, qint64 size)
{
    thread_local MacContext context;
    QByteArray out(kSize, Qt::Uninitialized);
    size_t n = 0;
    if (!context.Start(key) || (size > 0 && EVP_MAC_update(context.ctx, reinterpret_cast<const unsigned char*>(data), size_t(size)) != 1)
        || EVP_MAC_final(context.ctx, reinterpret_cast<unsigned char*>(out.data()), &n, size_t(out.size())) != 1
        || n != size_t(kSize))
        qFatal("the crypto library failed to compute an HMAC-SHA256");
    return out;
}

struct Sha256Stream::Context {
    DigestContext digest;
};

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>())
{
    EVP_DigestInit_ex2(m_context->digest.ctx, sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Add(const char* data, qint64 size)
{
    addPieces(m_context->digest.ctx, data, size);
}

QByteArray Sha256Stream::Result()
{
    QByteArray out = finish(m_context->digest.ctx);
    EVP_DigestInit_ex2(m_context->digest.ctx, sha256(), nullptr);
    return out;
}

} // namespace qolt::digest
