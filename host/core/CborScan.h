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

// The head at data.
Scan ReadHead(const char* data, qint64 available, Head& head);

// The deepest nesting QCborValue decodes.
constexpr int kMaxNesting = 1024;

// One whole item at data, with everything nested in it (a tag and its content are one item).
// `available` bytes are in the buffer, `limit` (>= available) are left in the stream from data:
// an item that declares a string or more items than `limit` holds is Malformed, one that merely
// runs past `available` is Short. Containers and tags may nest `depth` levels at most.
Scan ScanItem(const char* data, qint64 available, qint64 limit, int depth, qint64& length);

} // namespace qolt::cbor
