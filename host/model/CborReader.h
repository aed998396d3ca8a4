// Reading element state from CBOR: values and the fields of a map.
#pragma once
#include "core/CborScan.h"
#include "core/CborValues.h"

#include "qolt/ElementId.h"
#include "qolt/UniIdentity.h"
#include "qolt/Vector3d.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <string>
#include <vector>

// The CBOR side of element state: writing values and reading the fields of a map.
namespace qolt::model_detail {

// The model's element state writes its values with these (core/CborValues.h has their forms).
inline QCborValue ToCbor(const Vector3d& v) { return cbor::FromVector(v); }
inline QCborValue ToCbor(const UniIdentity& uid) { return cbor::FromUniIdentity(uid); }
inline QCborValue ToCbor(const std::wstring& text) { return QCborValue(QString::fromStdWString(text)); }
inline QCborValue ToCbor(const ElementId& id) { return cbor::FromElementId(id); }

// Reads fields of one map and keeps the first problem. Every getter answers a neutral value
// after a problem, so a reader can read all fields and check Ok() once.
//
// A reader of encoded bytes (a file's element, say) finds its fields without decoding the map:
// numbers, texts, vectors and identities are read straight from the bytes, and only a field asked
// for as a map, an array or a value is decoded, on its own. Both kinds answer alike.
//
// The bytes are walked as the fields are asked for: a field asked for in the order the map holds
// it is read where the walk stands, and reading it is what finds where the next one starts, so a
// map read in its writer's order is passed over once. A field asked for out of order, or one that
// is not there, makes the walk step over the fields in between (each checked as a whole item).
class CborReader {
public:
    CborReader() = default;
    CborReader(const QCborMap& map, QString context, bool isMap = true)
        : m_isMap(isMap), m_map(map), m_context(std::move(context)) {}
    // The item that starts at `data` (which must outlive the reader), read from at most `size`
    // bytes; containers in its values may nest `depth` levels. An item that is not a map reads as
    // a map without fields. Bytes that are not well-formed CBOR, or an item that runs past `size`,
    // fail the reader when the walk reaches them.
    CborReader(const char* data, qint64 size, QString context, int depth = cbor::kMaxNesting - 1);

    bool Ok() const { return m_error.isEmpty(); }
    const QString& Error() const { return m_error; }
    void Fail(const QString& what);
    // Failures are worded "<context>: reason", the context written as pattern.arg(number): built
    // only when something fails.
    void SetContext(const QString& pattern, qint64 number);

    bool Has(const char* key) const;
    qint64 Int(const char* key);
    qint64 IntOr(const char* key, qint64 fallback);
    double Double(const char* key);
    bool Bool(const char* key);
    bool BoolOr(const char* key, bool fallback);
    std::wstring Str(const char* key);
    std::wstring StrOr(const char* key, const std::wstring& fallback);
    ElementId Id(const char* key);
    ElementId IdOr(const char* key, const ElementId& fallback);
    Vector3d Vec(const char* key);
    UniIdentity Uid(const char* key);
    UniIdentity UidOr(const char* key);
    QCborArray Array(const char* key);
    QCborArray ArrayOr(const char* key);
    QCborMap Map(const char* key);
    QCborValue Value(const char* key);
    // The value as it stands, undefined when absent, without a failure for either.
    QCborValue Peek(const char* key);
    // The map under `key` as a reader of its own, read from the bytes by an encoded reader (a
    // failure of this reader, as Map's, when it is absent or not a map). Handing it back with
    // EndSubMap once it has been read lets this reader go on from its end.
    CborReader SubMap(const char* key, const QString& context);
    void EndSubMap(const char* key, CborReader& sub);
    // The items of the array under `key`, each as a reader of its own (a failure of this reader,
    // as Array's, when it is absent or not an array). An item that is not a map reads as a map
    // without fields; IsMap() tells.
    std::vector<CborReader> Maps(const char* key, const QString& context);
    // The same items given to visit(CborReader&) one after the other, each read where the one
    // before it ended; visit answers false to stop.
    template <typename Visit>
    void EachMap(const char* key, const QString& context, Visit&& visit)
    {
        ItemWalk walk;
        CborReader item;
        if (!BeginItems(key, walk))
            return;
        while (NextItem(walk, context, item) && visit(item)) {
        }
        EndItems(key, walk);
    }
    bool IsMap() const { return m_isMap; }
    // The encoded value under `key`, for a reader of bytes that has the field; false otherwise.
    // `size` is the value's size, or the bytes it may take when its end is not known yet: a
    // reader of the value that finds its end says so with FieldTaken.
    bool EncodedField(const char* key, const char*& data, qint64& size) const;
    void FieldTaken(const char* key, qint64 size);
    // For a reader of bytes: the length of the whole item, every field stepped over to its end;
    // 0 after a failure.
    qint64 Finish();

private:
    QCborValue Get(const char* key, QCborValue::Type type);

    // An encoded field: where its value lies in the bytes (valueSize < 0 while its end is not
    // known; only the field the walk stands in can be so).
    struct Field {
        const char* key;
        int keySize;
        const char* value;
        qint64 valueSize;
    };
    // Where the items of an array field stand while EachMap walks them.
    struct ItemWalk {
        QCborArray array;
        qsizetype index = 0;
        const char* at = nullptr;
        quint64 left = 0;
        bool indefinite = false;
        bool started = false;
        bool done = false;
        const char* begin = nullptr;
    };
    bool BeginItems(const char* key, ItemWalk& walk);
    bool NextItem(ItemWalk& walk, const QString& context, CborReader& item);
    void EndItems(const char* key, ItemWalk& walk);

    const Field* Find(const char* key) const;
    // The next pair taken into the walk: its field's index, -1 for a pair without a text key,
    // -2 when the map has no more (or its bytes are broken).
    int IndexNext() const;
    bool SettleOpen() const;
    void Settle(qint64 size) const;
    bool Broken() const;
    Field& FieldAt(int i) const { return i < kInline ? m_inline[i] : m_more[std::size_t(i - kInline)]; }
    // The bytes a field's value may take: its size, or up to the end of the data while not known.
    qint64 Span(const Field& field) const;
    // The field's end made known (stepping over its value when it was not).
    bool Extent(const Field& field) const;
    // A value read straight from the bytes took `size` of them.
    void Taken(const Field& field, qint64 size) const;
    // The encoded value of a field that is there (not absent, not undefined), else a failure.
    const Field* Present(const char* key);
    QCborValue Decode(const Field& field) const;
    bool TypeFailed(const char* key);

    static constexpr int kInline = 12;
    bool m_encoded = false;
    bool m_isMap = false;
    // The walk over the bytes (mutable: finding a field is a question, however far it walks).
    const char* m_data = nullptr;
    qint64 m_size = 0;
    int m_depth = 0;
    mutable qint64 m_pos = 0;       // where the walk stands
    mutable quint64 m_pairsLeft = 0;
    mutable bool m_indefinite = false;
    mutable bool m_open = false;    // the walk stands in a value whose end is not known
    mutable int m_openIndex = -1;   // its field (-1: a pair without a text key)
    mutable bool m_done = false;    // every pair walked; m_pos is the item's end
    mutable bool m_broken = false;
    mutable int m_count = 0;
    mutable Field m_inline[kInline];
    mutable std::vector<Field> m_more;
    mutable std::vector<QByteArray> m_keys; // keys that had to be decoded (text in chunks)
    QCborMap m_map;
    QString m_context;
    qint64 m_contextNumber = -1;
    QString m_error;
};

QString Q(const std::wstring& text);
std::wstring W(const QString& text);

} // namespace qolt::model_detail
