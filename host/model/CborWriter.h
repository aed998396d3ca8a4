// Writing element state as CBOR straight into bytes.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/UniIdentity.h"
#include "qolt/Vector3d.h"

#include <QByteArray>
#include <QCborValue>
#include <QString>
#include <string>

// The CBOR side of element state written straight into bytes: the same bytes as the state's map
// encoded by Qt (definite lengths, integers in their shortest form, doubles in 64 bits, texts in
// UTF-8), without building the map first.
namespace qolt::model_detail {

class CborWriter {
public:
    explicit CborWriter(QByteArray& bytes) : m_bytes(bytes) {}

    void Int(qint64 v);
    void Double(double d);
    void Bool(bool b) { m_bytes.append(char(b ? 0xf5 : 0xf4)); }
    void Null() { m_bytes.append(char(0xf6)); }
    // A byte string of those bytes.
    void Bytes(const void* data, qint64 size);
    // A text of ASCII characters only (the keys).
    void Key(const char* ascii);
    void Text(const QString& text);
    void Text(const std::wstring& text);
    void Id(const ElementId& id) { Int(id.AsInt64()); }
    void Vec(const Vector3d& v);
    void Uid(const UniIdentity& uid);
    // Any value, encoded by Qt.
    void Value(const QCborValue& value);
    void Array(quint64 count) { Head(4, count); }

    // A map whose number of pairs is known only at its end: Begin answers where it starts, End
    // puts the head in front of the pairs written since.
    int BeginMap();
    void EndMap(int start, quint64 pairs);

private:
    void Head(int major, quint64 value);

    QByteArray& m_bytes;
    // The identities written last and their bytes: elements repeat a few (a category, their
    // parameters' definitions), and a repeat is then one comparison away.
    struct RecentIdentity {
        UniIdentity uid;
        QByteArray bytes;
    };
    RecentIdentity m_recent[4];
    int m_nextRecent = 0;
};

} // namespace qolt::model_detail
