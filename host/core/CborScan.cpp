// Stepping over whole CBOR items without decoding them.
#include "core/CborScan.h"

#include <algorithm>

namespace qolt::cbor {

namespace {

// One open container, indefinite string or tag while an item is stepped over.
struct Level {
    quint64 left;     // items still to come (definite containers, tags)
    quint64 seen;     // items seen so far (indefinite containers: a map's break needs an even count)
    int kind;         // what is open, see below
};

enum : int { kDefinite, kIndefiniteArray, kIndefiniteMap, kIndefiniteBytes, kIndefiniteText };

// Steps over one whole item head by head, keeping the containers, strings of unknown length and
// tags that are open.
class ItemStepper {
public:
    ItemStepper(const char* data, qint64 available, qint64 limit, int maxDepth)
        : m_data(data), m_available(available), m_limit(limit), m_maxDepth(std::min(maxDepth, int(kMaxNesting)))
    {
    }

    Scan Run(qint64& length)
    {
        for (;;) {
            Head head;
            const Scan read = ReadHead(m_data + m_pos, m_available - m_pos, head);
            if (read != Scan::Whole)
                return read;
            m_pos += head.size;
            const Outcome outcome = InString() ? OnStringChunk(head) : OnHead(head);
            if (outcome == Outcome::Failed)
                return m_failure;
            if (outcome == Outcome::ItemEnded && CloseLevels()) {
                length = m_pos;
                return Scan::Whole;
            }
        }
    }

private:
    enum class Outcome { Next, ItemEnded, Failed };

    Outcome Fail(Scan why)
    {
        m_failure = why;
        return Outcome::Failed;
    }

    bool Push(Level level)
    {
        if (m_depth >= m_maxDepth)
            return false;
        m_stack[m_depth++] = level;
        return true;
    }

    bool InString() const
    {
        return m_depth > 0 && (Top().kind == kIndefiniteBytes || Top().kind == kIndefiniteText);
    }
    const Level& Top() const { return m_stack[m_depth - 1]; }

    // The bytes of a string of that many, which must fit below the limit and be there.
    Outcome SkipBytes(quint64 size, Outcome after)
    {
        if (size > quint64(m_limit - m_pos))
            return Fail(Scan::Malformed);
        m_pos += qint64(size);
        if (m_pos > m_available)
            return Fail(Scan::Short);
        return after;
    }

    // Inside a string of unknown length: definite chunks of the same type, then the break.
    Outcome OnStringChunk(const Head& head)
    {
        if (head.major == 7 && head.indefinite) {
            --m_depth;
            return Outcome::ItemEnded;
        }
        const int major = Top().kind == kIndefiniteBytes ? 2 : 3;
        if (head.major != major || head.indefinite)
            return Fail(Scan::Malformed);
        return SkipBytes(head.value, Outcome::Next);
    }

    // The break of an array or map of unknown length (a map's with an even count of items).
    Outcome OnBreak()
    {
        if (m_depth == 0)
            return Fail(Scan::Malformed);
        const Level& top = Top();
        if ((top.kind != kIndefiniteArray && top.kind != kIndefiniteMap) || (top.kind == kIndefiniteMap && top.seen % 2 != 0))
            return Fail(Scan::Malformed);
        --m_depth;
        return Outcome::ItemEnded;
    }

    Outcome OnContainer(const Head& head)
    {
        if (head.indefinite)
            return Push({0, 0, head.major == 4 ? kIndefiniteArray : kIndefiniteMap}) ? Outcome::Next : Fail(Scan::Malformed);
        // Every item takes a byte at least.
        const quint64 room = quint64(m_limit - m_pos);
        if (head.value > room || (head.major == 5 && head.value > room / 2))
            return Fail(Scan::Malformed);
        const quint64 items = head.major == 5 ? head.value * 2 : head.value;
        if (items == 0)
            return Outcome::ItemEnded;
        return Push({items, 0, kDefinite}) ? Outcome::Next : Fail(Scan::Malformed);
    }

    Outcome OnHead(const Head& head)
    {
        if (head.major == 7 && head.indefinite)
            return OnBreak();
        switch (head.major) {
        case 2:
        case 3:
            if (head.indefinite)
                return Push({0, 0, head.major == 2 ? kIndefiniteBytes : kIndefiniteText}) ? Outcome::Next
                                                                                         : Fail(Scan::Malformed);
            return SkipBytes(head.value, Outcome::ItemEnded);
        case 4:
        case 5:
            return OnContainer(head);
        case 6:
            return Push({1, 0, kDefinite}) ? Outcome::Next : Fail(Scan::Malformed);
        default: // integers, simple values and floats are their head
            return Outcome::ItemEnded;
        }
    }

    // The item that ended counts for the level around it, which may end with it; true when the
    // outermost item ended.
    bool CloseLevels()
    {
        while (m_depth > 0) {
            Level& top = m_stack[m_depth - 1];
            if (top.kind != kDefinite) {
                ++top.seen;
                return false;
            }
            if (--top.left > 0)
                return false;
            --m_depth;
        }
        return true;
    }

    const char* m_data;
    qint64 m_available;
    qint64 m_limit;
    int m_maxDepth;
    Level m_stack[kMaxNesting];
    int m_depth = 0;
    qint64 m_pos = 0;
    Scan m_failure = Scan::Malformed;
};

Scan Step(const char* data, qint64 available, qint64 limit, int maxDepth, qint64& length)
{
    return ItemStepper(data, available, limit, maxDepth).Run(length);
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
