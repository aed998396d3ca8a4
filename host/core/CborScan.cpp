// Stepping over whole CBOR items without decoding them.
#include "core/CborScan.h"

namespace qolt::cbor {

Scan ReadHead(const char* data, qint64 available, Head& head)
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

namespace {

// One open container, indefinite string or tag while an item is stepped over.
struct Level {
    quint64 left;     // items still to come (definite containers, tags)
    quint64 seen;     // items seen so far (indefinite containers: a map's break needs an even count)
    int kind;         // what is open, see below
};

enum : int { kDefinite, kIndefiniteArray, kIndefiniteMap, kIndefiniteBytes, kIndefiniteText };

Scan Step(const char* data, qint64 available, qint64 limit, int maxDepth, qint64& length)
{
    Level stack[kMaxNesting];
    if (maxDepth > kMaxNesting)
        maxDepth = kMaxNesting;
    int depth = 0;
    qint64 pos = 0;
    auto push = [&](Level level) {
        if (depth >= maxDepth)
            return false;
        stack[depth++] = level;
        return true;
    };
    for (;;) {
        Head head;
        const Scan read = ReadHead(data + pos, available - pos, head);
        if (read != Scan::Whole)
            return read;
        pos += head.size;
        bool done = false; // an item ended here
        const bool isBreak = head.major == 7 && head.indefinite;
        if (depth > 0 && (stack[depth - 1].kind == kIndefiniteBytes || stack[depth - 1].kind == kIndefiniteText)) {
            // Inside a string of unknown length: definite chunks of the same type, then the break.
            const int major = stack[depth - 1].kind == kIndefiniteBytes ? 2 : 3;
            if (isBreak) {
                --depth;
                done = true;
            } else if (head.major != major || head.indefinite) {
                return Scan::Malformed;
            } else {
                if (head.value > quint64(limit - pos))
                    return Scan::Malformed;
                pos += qint64(head.value);
                if (pos > available)
                    return Scan::Short;
                continue;
            }
        } else if (isBreak) {
            if (depth == 0)
                return Scan::Malformed;
            const Level& top = stack[depth - 1];
            if ((top.kind != kIndefiniteArray && top.kind != kIndefiniteMap)
                || (top.kind == kIndefiniteMap && top.seen % 2 != 0))
                return Scan::Malformed;
            --depth;
            done = true;
        } else {
            switch (head.major) {
            case 2:
            case 3:
                if (head.indefinite) {
                    if (!push({0, 0, head.major == 2 ? kIndefiniteBytes : kIndefiniteText}))
                        return Scan::Malformed;
                    continue;
                }
                if (head.value > quint64(limit - pos))
                    return Scan::Malformed;
                pos += qint64(head.value);
                if (pos > available)
                    return Scan::Short;
                done = true;
                break;
            case 4:
            case 5: {
                if (head.indefinite) {
                    if (!push({0, 0, head.major == 4 ? kIndefiniteArray : kIndefiniteMap}))
                        return Scan::Malformed;
                    continue;
                }
                // Every item takes a byte at least.
                const quint64 room = quint64(limit - pos);
                if (head.value > room || (head.major == 5 && head.value > room / 2))
                    return Scan::Malformed;
                const quint64 items = head.major == 5 ? head.value * 2 : head.value;
                if (items == 0) {
                    done = true;
                    break;
                }
                if (!push({items, 0, kDefinite}))
                    return Scan::Malformed;
                continue;
            }
            case 6:
                if (!push({1, 0, kDefinite}))
                    return Scan::Malformed;
                continue;
            default: // integers, simple values and floats are their head
                done = true;
                break;
            }
        }
        // The item that ended counts for the level around it, which may end with it.
        while (done && depth > 0) {
            Level& top = stack[depth - 1];
            if (top.kind != kDefinite) {
                ++top.seen;
                done = false;
            } else if (--top.left > 0) {
                done = false;
            } else {
                --depth;
            }
        }
        if (done && depth == 0) {
            length = pos;
            return Scan::Whole;
        }
    }
}

} // namespace

Scan ScanItem(const char* data, qint64 available, qint64 limit, int depth, qint64& length)
{
    const Scan scan = Step(data, available, limit, depth, length);
    // Short of the end of the stream itself: the item is cut off.
    if (scan == Scan::Short && available >= limit)
        return Scan::Malformed;
    return scan;
}

} // namespace qolt::cbor
