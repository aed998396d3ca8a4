// The CBOR forms of the core value types, for the graphics codec and the model's files.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/UniIdentity.h"
#include "qolt/Vector3d.h"

#include <QCborArray>
#include <QCborValue>

#include <string>

// The CBOR forms of the core value types, shared by the graphics codec and the model's files.
// Readers answer false for a value of the wrong shape; a number is an integer or a double, and
// finite: no reader accepts NaN or an infinity.
namespace qolt::cbor {

// A finite number (integer or double).
bool ReadNumber(const QCborValue& value, double& out);
// An array of exactly n finite numbers (out may be partly written when it is not).
bool ReadNumbers(const QCborValue& value, double* out, int n);
QCborArray NumberArray(const double* values, int n);

// [x, y, z]
QCborValue FromVector(const Vector3d& v);
bool ReadVector(const QCborValue& value, Vector3d& v);

// {"guid": "xxxxxxxx-xxxx-...", "name": "..."}; an empty guid text is the null guid, a missing
// name an empty one.
QCborValue FromUniIdentity(const UniIdentity& uid);
bool ReadUniIdentity(const QCborValue& value, UniIdentity& uid);
// FromUniIdentity(uid) encoded.
QByteArray EncodeUniIdentity(const UniIdentity& uid);
// The same from the two texts (an absent name is an empty one).
bool ReadUniIdentity(const QString& guidText, const QString& name, UniIdentity& uid);

inline QCborValue FromElementId(const ElementId& id) { return QCborValue(qint64(id.AsInt64())); }
// An integer id; an absent value (undefined) is the invalid id.
bool ReadOptionalElementId(const QCborValue& value, ElementId& id);

} // namespace qolt::cbor
