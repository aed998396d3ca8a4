// The maps and arrays inside element state, each item read by a reader of its own: from the
// bytes where the outer reader's walk stands, or from the decoded value.
#include "CborReader.h"

#include "core/CborScan.h"

namespace qolt::model_detail {

// An encoded reader hands out a reader over its own bytes, so `sub` must not outlive them; a
// decoded or already failed one goes through Map.
CborReader CborReader::SubMap(const char* key, const QString& context)
{
    if (!m_encoded || !Ok())
        return CborReader(Map(key), context);
    const Field* field = Present(key);
    cbor::Head head;
    // Major type 5 is a CBOR map. Only the head is read here, since the map's end may still be
    // unknown.
    if (field && (cbor::ReadHead(field->value, Span(*field), head) != cbor::Scan::Whole || head.major != 5))
        TypeFailed(key);
    if (!Ok())
        return CborReader(QCborMap(), context);
    // Read where it stands; EndSubMap then takes its end from it.
    return CborReader(field->value, Span(*field), context, m_depth - 1);
}

void CborReader::EndSubMap(const char* key, CborReader& sub)
{
    if (!m_encoded || !Ok() || !sub.m_encoded)
        return;
    const Field* field = Find(key);
    // Takes the end only from a reader that starts at this very field, and only while that end is
    // still unknown.
    if (!field || field->value != sub.m_data || field->valueSize >= 0)
        return;
    // Finish steps over the fields the caller left unread, so the size covers the whole map; after
    // a failure in `sub` no size is taken.
    const qint64 size = sub.Ok() ? sub.Finish() : 0;
    if (size > 0)
        Taken(*field, size);
}

std::vector<CborReader> CborReader::Maps(const char* key, const QString& context)
{
    std::vector<CborReader> items;
    if (!m_encoded || !Ok()) {
        for (const QCborValue& v : Array(key))
            items.emplace_back(v.toMap(), context, v.isMap());
        return items;
    }
    const Field* field = Present(key);
    cbor::Head head;
    // Extent has to come first: the head is read within valueSize, which is negative until the end
    // is known.
    if (field && (!Extent(*field) || cbor::ReadHead(field->value, field->valueSize, head) != cbor::Scan::Whole || head.major != 4))
        TypeFailed(key);
    if (!Ok())
        return items;
    const char* p = field->value + head.size;
    const char* end = field->value + field->valueSize;
    // A definite array stops after head.value items, an indefinite one at its 0xff break byte. For
    // 82 a0 a0 the two empty maps are found at offsets 1 and 2, each with n = 1.
    for (quint64 i = 0; head.indefinite || i < head.value; ++i) {
        qint64 n = 0;
        if (p >= end || (head.indefinite && static_cast<unsigned char>(*p) == 0xff)
            || cbor::ScanItem(p, end - p, end - p, m_depth - 1, n) != cbor::Scan::Whole)
            break;
        // The array and the item's own map use up one level each: with m_depth 10 the item is
        // scanned with 9 and its values may nest 8.
        items.emplace_back(p, n, context, m_depth - 2);
        p += n;
    }
    return items;
}

bool CborReader::BeginItems(const char* key, ItemWalk& walk)
{
    if (!Ok())
        return false;
    if (!m_encoded) {
        walk.array = Array(key);
        return Ok();
    }
    const Field* field = Present(key);
    cbor::Head head;
    if (field && (cbor::ReadHead(field->value, Span(*field), head) != cbor::Scan::Whole || head.major != 4))
        TypeFailed(key);
    if (!Ok())
        return false;
    walk.begin = field->value;
    walk.at = field->value + head.size;
    walk.left = head.value;
    walk.indefinite = head.indefinite;
    // Each item takes at least one byte, so a count of 1000 in a span of 10 bytes cannot be true.
    if (!walk.indefinite && walk.left > quint64(Span(*field)))
        return Broken();
    return true;
}

// `item` must be the same object on every call: it still holds the previous item, whose length
// moves the walk on.
bool CborReader::NextItem(ItemWalk& walk, const QString& context, CborReader& item)
{
    if (!m_encoded) {
        if (walk.index >= walk.array.size())
            return false;
        const QCborValue v = walk.array.at(walk.index++);
        item = CborReader(v.toMap(), context, v.isMap());
        return true;
    }
    // The item before ends where its own reader found its end.
    if (walk.started) {
        const qint64 size = item.Ok() ? item.Finish() : 0;
        if (size <= 0) {
            Fail(item.Error());
            return false;
        }
        walk.at += size;
    }
    walk.started = true;
    const qint64 left = m_size - (walk.at - m_data);
    // Tested before the check for remaining bytes, because an array may end exactly where the data
    // does.
    if (!walk.indefinite && walk.left == 0) {
        walk.done = true;
        return false;
    }
    if (left < 1)
        return Broken();
    if (walk.indefinite && static_cast<unsigned char>(*walk.at) == 0xff) {
        // The break byte belongs to the array, so it counts towards the size EndItems reports.
        walk.at += 1;
        walk.done = true;
        return false;
    }
    --walk.left;
    item = CborReader(walk.at, left, context, m_depth - 2);
    return true;
}

void CborReader::EndItems(const char* key, ItemWalk& walk)
{
    // When visit stopped early, walk.at is not the array's end and must not be recorded as such.
    if (!m_encoded || !walk.done || !Ok())
        return;
    if (const Field* field = Find(key))
        Taken(*field, walk.at - walk.begin);
}

} // namespace qolt::model_detail
