// Stepping over whole CBOR items without decoding them, every size checked.
#pragma once
#include <QtGlobal>

// Stepping over CBOR items in a buffer without decoding them, for readers that take a long stream
// one item at a time: where an item ends, and that every size it declares fits in the bytes the
// stream still has, are known before a decoder sees the item (Qt's decoders allocate by a declared
// size before they find the bytes missing).
namespace qolt::cbor {

enum class Scan {
    Whole,     // the item (or head) lies whole in the buffer
    Short,     // it runs past the bytes in the buffer: read more and ask again
    Malformed, // not well-formed CBOR, or it declares more than the stream holds
};

struct Head {
    int major = 0;           // major type 0..7
    bool indefinite = false; // no length (major 2..5), or the break (major 7)
    quint64 value = 0;       // integer, length, count, tag, simple value or the float's bits
    int size = 0;            // bytes of the head itself
};

// The head at data. Inline: readers of the model's files take every head through it.
inline Scan ReadHead(const char* data, qint64 available, Head& head)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    if (available < 1)
        return Scan::Short;
    head.major = p[0] >> 5;
    const int info = p[0] & 31;
    head.indefinite = false;
    if (info < 24) {
        head.value = quint64(info);
        head.size = 1;
    } else if (info <= 27) {
        const int n = 1 << (info - 24);
        if (available < 1 + n)
            return Scan::Short;
        quint64 value = 0;
        for (int i = 1; i <= n; ++i)
            value = (value << 8) | p[i];
        head.value = value;
        head.size = 1 + n;
        // A simple value in the next byte must be one that does not fit in the head itself.
        if (head.major == 7 && info == 24 && value < 32)
            return Scan::Malformed;
    } else if (info == 31) {
        if (head.major == 0 || head.major == 1 || head.major == 6)
            return Scan::Malformed;
        head.indefinite = true;
        head.value = 0;
        head.size = 1;
    } else {
        return Scan::Malformed; // 28..30 are reserved
    }
    return Scan::Whole;
}

// The deepest nesting QCborValue decodes.
constexpr int kMaxNesting = 1024;

// One whole item at data, with everything nested in it (a tag and its content are one item).
// `available` bytes are in the buffer, `limit` (>= available) are left in the stream from data:
// an item that declares a string or more items than `limit` holds is Malformed, one that merely
// runs past `available` is Short. Containers and tags may nest `depth` levels at most.
Scan ScanItem(const char* data, qint64 available, qint64 limit, int depth, qint64& length);

} // namespace qolt::cbor
