// SHA-256 and HMAC-SHA256 through the system's crypto library.
#include "core/Digest.h"

// The plain SHA-256 calls keep their state in a struct of their own, which copies without an
// allocation; the provider interface allocates a context per use and per copy, which costs
// more than hashing a small header. They are still offered by the crypto library, marked as old.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/opensslv.h>
#include <openssl/sha.h>

#include <QtGlobal>

#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string.h>
#include <system_error>
#include <thread>

namespace qolt::digest {

namespace {

#define QOLT_CRYPTO_TEXT(x) #x
#define QOLT_CRYPTO_SONAME(version) "libcrypto.so." QOLT_CRYPTO_TEXT(version)

// The crypto library is opened on the first digest, not when the process starts: most starts
// of the programs hash nothing before their window is up, and the library's load-time binding
// of its thousands of symbols costs about as much as loading all of ours. It stays loaded.
struct CryptoCalls {
    decltype(&::SHA256_Init) init;
    decltype(&::SHA256_Update) update;
    decltype(&::SHA256_Final) final;
    decltype(&::SHA256) oneShot;
};

template <typename Fn>
void resolve(void* library, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(::dlsym(library, name));
    if (!fn)
        qFatal("the crypto library has no %s", name);
}

CryptoCalls loadCrypto()
{
    static const char kName[] = QOLT_CRYPTO_SONAME(OPENSSL_SHLIB_VERSION);
    void* library = ::dlopen(kName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        qFatal("cannot load the crypto library %s: %s", kName, ::dlerror());
    CryptoCalls calls{};
    resolve(library, "SHA256_Init", calls.init);
    resolve(library, "SHA256_Update", calls.update);
    resolve(library, "SHA256_Final", calls.final);
    resolve(library, "SHA256", calls.oneShot);
    return calls;
}

const CryptoCalls& crypto()
{
    static const CryptoCalls calls = loadCrypto();
    return calls;
}

// The library's calls, each through the library opened on first use.
int sha256Init(SHA256_CTX* c) { return crypto().init(c); }
int sha256Update(SHA256_CTX* c, const void* data, size_t size) { return crypto().update(c, data, size); }
int sha256Final(unsigned char* md, SHA256_CTX* c) { return crypto().final(md, c); }
unsigned char* sha256(const unsigned char* data, size_t size, unsigned char* md) { return crypto().oneShot(data, size, md); }
// Wiping that the compiler may not leave out, as the crypto library's own does.
void cleanse(void* p, size_t size) { ::explicit_bzero(p, size); }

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
        cleanse(&inner, sizeof inner);
        cleanse(&outer, sizeof outer);
        ready = false;
    }

    void Start(const QByteArray& wanted)
    {
        if (ready && key == wanted)
            return;
        Forget();
        unsigned char block[SHA256_CBLOCK] = {};
        if (wanted.size() > SHA256_CBLOCK)
            sha256(reinterpret_cast<const unsigned char*>(wanted.constData()), size_t(wanted.size()), block);
        else if (!wanted.isEmpty())
            std::memcpy(block, wanted.constData(), size_t(wanted.size()));
        unsigned char pad[SHA256_CBLOCK];
        for (int i = 0; i < SHA256_CBLOCK; ++i)
            pad[i] = block[i] ^ 0x36;
        sha256Init(&inner);
        sha256Update(&inner, pad, sizeof pad);
        for (int i = 0; i < SHA256_CBLOCK; ++i)
            pad[i] = block[i] ^ 0x5c;
        sha256Init(&outer);
        sha256Update(&outer, pad, sizeof pad);
        cleanse(block, sizeof block);
        cleanse(pad, sizeof pad);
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
    sha256Init(&context);
    if (size > 0)
        sha256Update(&context, data, size_t(size));
    sha256Final(reinterpret_cast<unsigned char*>(out), &context);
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
        sha256Update(&pass, data, size_t(size));
    sha256Final(innerDigest, &pass);
    pass = context.outer;
    sha256Update(&pass, innerDigest, sizeof innerDigest);
    sha256Final(reinterpret_cast<unsigned char*>(out), &pass);
    cleanse(innerDigest, sizeof innerDigest);
}

struct Sha256Stream::Context {
    SHA256_CTX state;
    // An HMAC's: the inner pad state it starts from and the outer one it ends with.
    bool keyed = false;
    SHA256_CTX inner;
    SHA256_CTX outer;

    ~Context()
    {
        cleanse(this, sizeof *this);
    }

    void Restart()
    {
        if (keyed)
            state = inner;
        else
            sha256Init(&state);
    }
};

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>())
{
    sha256Init(&m_context->state);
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
        sha256Update(&m_context->state, data, size_t(size));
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
        sha256Final(innerDigest, &c.state);
        c.state = c.outer;
        sha256Update(&c.state, innerDigest, sizeof innerDigest);
        cleanse(innerDigest, sizeof innerDigest);
    }
    sha256Final(reinterpret_cast<unsigned char*>(out), &c.state);
    c.Restart();
}

namespace {

// Pieces below this are hashed at once: handing them over would cost about as much.
constexpr qint64 kHandOver = 64 * 1024;

} // namespace

// The helper thread and the one piece it may hold. The stream is touched by the helper only
// while a piece is handed over, and by the owner only when none is.
struct Sha256Behind::Helper {
    std::mutex mutex;
    std::condition_variable work; // a piece handed over, or the end
    std::condition_variable done; // the piece is hashed
    const char* data = nullptr;
    qint64 size = 0;
    Sha256Behind::PieceWriter writer;
    bool busy = false;
    bool stop = false;
    Sha256Stream* sha = nullptr;
    std::thread thread;

    explicit Helper(Sha256Stream* stream) : sha(stream), thread([this] { Run(); }) {}

    ~Helper()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        work.notify_one();
        thread.join();
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return busy || stop; });
            if (busy) {
                lock.unlock();
                if (writer)
                    writer(data, size);
                sha->Add(data, size);
                lock.lock();
                busy = false;
                done.notify_all();
            } else if (stop) {
                return;
            }
        }
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return !busy; });
    }

    void HandOver(const char* bytes, qint64 n, PieceWriter write)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            data = bytes;
            size = n;
            writer = std::move(write);
            busy = true;
        }
        work.notify_one();
    }
};

Sha256Behind::Sha256Behind() = default;

Sha256Behind::~Sha256Behind() { m_helper.reset(); } // waits for a piece it still hashes

void Sha256Behind::Wait()
{
    if (m_helper)
        m_helper->Wait();
}

void Sha256Behind::Add(const char* data, qint64 size, PieceWriter write)
{
    Wait();
    if (size >= kHandOver && !m_helper && !m_noHelper) {
        try {
            m_helper = std::make_unique<Helper>(&m_sha);
        } catch (const std::system_error&) {
            m_noHelper = true; // no thread to be had (a process limit, say): hashed here instead
        }
    }
    if (size < kHandOver || !m_helper) {
        if (write)
            write(data, size);
        m_sha.Add(data, size);
        return;
    }
    m_helper->HandOver(data, size, std::move(write));
}

QByteArray Sha256Behind::Result()
{
    Wait();
    return m_sha.Result();
}

} // namespace qolt::digest
