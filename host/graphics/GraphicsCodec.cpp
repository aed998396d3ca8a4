/*
 * Converts graphics trees, and the planes, boxes, matrices, styles and materials that go with
 * them, to and from two forms: a binary stream for the channel and CBOR for files. Writing walks a
 * tree from the root through WriteNode or NodeToCbor. Reading goes through ReadNodeAt or
 * NodeFromCborAt, which call each other's child readers in turn and carry the depth along. Both
 * readers share the mesh and box checks, and give null or false for bad input. The stream has no
 * field names, so its readers must take the fields in exactly the order in which they were
 * written.
 */
#include "qolt/GraphicsCodec.h"

#include "qolt/DataStreamUtils.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/IPlane.h"
#include "qolt/Matrix4d.h"

#include <QBuffer>
#include <QCborArray>
#include <QCborMap>
#include <QDataStream>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace qolt {

using DS = DataStreamUtils;

namespace {

// type + style id + material id + the smallest body (a group's child count).
constexpr quint64 kMinNodeBytes = 4 + 8 + 8 + 4;

// Stores the reason if the caller wants one and returns an empty R, which is false for bool and
// null for an owner pointer. This lets a reader fail in a single return statement.
template <typename R>
R Fail(std::wstring* error, const std::wstring& reason)
{
    if (error)
        *error = reason;
    return R();
}

bool AllFinite(const double* v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i]))
            return false;
    }
    return true;
}

template <typename T>
bool AllFinite(const std::vector<T>& v)
{
    for (T x : v) {
        if (!std::isfinite(x))
            return false;
    }
    return true;
}

// The six values are the minimum corner, then the maximum. Their order is tested here because the
// Box3d constructor sorts its corners and would quietly turn a reversed box into a different one.
// Equal values pass, so a flat box is allowed.
bool UsableBoxCorners(const double (&v)[6])
{
    return AllFinite(v, 6) && v[0] <= v[3] && v[1] <= v[4] && v[2] <= v[5];
}

// The checks both forms make on a decoded mesh, so that a file and a frame accept the same.
bool CheckMesh(const IGraphicsMesh& mesh, std::wstring* error)
{
    const bool finite = mesh.GetVertexPrecision() == VertexPrecision::Float ? AllFinite(mesh.GetFloatVertices())
                                                                             : AllFinite(mesh.GetDoubleVertices());
    if (!finite)
        return Fail<bool>(error, L"mesh vertex coordinate is not a finite number");
    // Needs both arrays in place, since an index can be judged only against the vertices.
    if (!mesh.IsValid())
        return Fail<bool>(error, L"mesh triangle index names no vertex");
    return true;
}

// Arrays travel little-endian, as raw bytes: one copy, no per-element stream calls.
template <typename T>
void WriteRawArray(QDataStream& out, const std::vector<T>& v)
{
    // The count is written by the stream operator and follows the stream's byte order, unlike the
    // elements after it, which are little-endian on every host.
    out << quint32(v.size());
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const char* data = reinterpret_cast<const char*>(v.data());
    qint64 left = qint64(v.size() * sizeof(T));
    while (left > 0) {
        // writeRawData takes an int length, so a large array goes out in pieces. A piece may end
        // in the middle of an element, which does no harm because the bytes stay in sequence. An
        // empty vector never enters the loop.
        const int chunk = int(std::min<qint64>(left, INT_MAX / 2));
        out.writeRawData(data, chunk);
        data += chunk;
        left -= chunk;
    }
#else
    for (T x : v) {
        T le = qToLittleEndian(x);
        out.writeRawData(reinterpret_cast<const char*>(&le), sizeof le);
    }
#endif
}

// Reads little-endian T values where the bytes lie, at any alignment, so that a vector is built
// straight from wire or file bytes: one pass, no zero-filled storage to overwrite.
template <typename T>
class LittleEndianReader {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    // Holds only a position in bytes that belong to someone else, so those bytes must outlive the
    // reader.
    explicit LittleEndianReader(const char* at) : m_at(at) {}
    T operator*() const
    {
        T v;
        // The address may not be aligned for T, so the value is copied out instead of being read
        // through a cast pointer. It is returned by value, as there is no T object in the buffer
        // to refer to.
        std::memcpy(&v, m_at, sizeof v);
        return qFromLittleEndian(v);
    }
    T operator[](difference_type n) const { return *(*this + n); }
    LittleEndianReader& operator++()
    {
        m_at += sizeof(T);
        return *this;
    }
    LittleEndianReader operator++(int)
    {
        LittleEndianReader before = *this;
        ++*this;
        return before;
    }
    LittleEndianReader& operator--()
    {
        m_at -= sizeof(T);
        return *this;
    }
    LittleEndianReader operator--(int)
    {
        LittleEndianReader before = *this;
        --*this;
        return before;
    }
    LittleEndianReader& operator+=(difference_type n)
    {
        m_at += n * difference_type(sizeof(T));
        return *this;
    }
    LittleEndianReader& operator-=(difference_type n) { return *this += -n; }
    LittleEndianReader operator+(difference_type n) const { return LittleEndianReader(*this) += n; }
    LittleEndianReader operator-(difference_type n) const { return LittleEndianReader(*this) -= n; }
    // Counts elements, not bytes: two double readers 24 bytes apart differ by 3.
    difference_type operator-(const LittleEndianReader& o) const { return (m_at - o.m_at) / difference_type(sizeof(T)); }
    bool operator==(const LittleEndianReader& o) const { return m_at == o.m_at; }
    bool operator!=(const LittleEndianReader& o) const { return m_at != o.m_at; }
    bool operator<(const LittleEndianReader& o) const { return m_at < o.m_at; }

private:
    const char* m_at;
};

// Appends count values read from data (count * sizeof(T) bytes) to v.
template <typename T>
void AppendLittleEndian(std::vector<T>& v, const char* data, std::size_t count)
{
    // Since the reader is a random access iterator, insert can work out the element count first
    // and make room once.
    v.insert(v.end(), LittleEndianReader<T>(data), LittleEndianReader<T>(data + count * sizeof(T)));
}

template <typename T>
bool FromLittleEndianBytes(const char* data, std::size_t bytes, std::vector<T>& out)
{
    // Refuses a partial element at the end: 10 bytes of float data leave 2 over. out is swapped in
    // only on success and so keeps its old content on failure.
    if (bytes % sizeof(T) != 0)
        return false;
    std::vector<T> v;
    AppendLittleEndian(v, data, bytes / sizeof(T));
    out.swap(v);
    return true;
}

// The next `bytes` bytes of the stream where they already lie in memory, or null. The channel
// decodes from a QBuffer over the received bytes or the shared-memory mapping, so large arrays
// are read from there with no intermediate copy.
const char* BytesInPlace(QDataStream& in, quint64 bytes)
{
    // The cast gives null for a missing device or another kind of device, and the caller then
    // falls back to reading in chunks.
    const auto* buffer = qobject_cast<const QBuffer*>(in.device());
    // In text mode the device may translate line endings, so the bytes in memory would not be the
    // bytes a read returns.
    if (!buffer || !buffer->isReadable() || buffer->isTextModeEnabled())
        return nullptr;
    const QByteArray& data = buffer->data();
    const qint64 pos = buffer->pos();
    // The position is checked first, so the difference cannot be negative when it is made
    // unsigned.
    if (pos < 0 || pos > data.size() || bytes > quint64(data.size() - pos))
        return nullptr;
    // This only looks ahead; the stream does not move, so the caller must skip the bytes after
    // using them.
    return data.constData() + pos;
}

template <typename T>
bool ReadRawArray(QDataStream& in, std::vector<T>& out)
{
    quint32 count = 0;
    in >> count;
    // The count comes from outside, so it is compared with the data at hand before any memory is
    // set aside for it.
    if (in.status() != QDataStream::Ok || !DS::CountFits(in, count, sizeof(T)))
        return false;
    // Widened before multiplying: 1073741824 floats make 4294967296 bytes, which would wrap to 0
    // in 32 bits.
    const quint64 bytes = quint64(count) * sizeof(T);
    // The raw read and skip calls below take an int length.
    if (bytes > quint64(INT_MAX))
        return false;
    std::vector<T> v;
    if (const char* data = BytesInPlace(in, bytes)) {
        AppendLittleEndian(v, data, count);
        // Moves the stream past the array that was just read in place; without this the next field
        // would be read from the array's first bytes.
        if (in.skipRawData(int(bytes)) != int(bytes))
            return false;
    } else {
        // Any other device: through a small buffer. CountFits bounds the reservation by the bytes
        // the device already holds.
        v.reserve(count);
        alignas(8) char chunk[16384];
        // That is 4096 floats or indices, or 2048 doubles. 5000 floats are read as 4096 and then
        // 904.
        constexpr quint64 kPerChunk = sizeof chunk / sizeof(T);
        for (quint64 left = count; left > 0;) {
            const quint64 n = std::min(left, kPerChunk);
            const int chunkBytes = int(n * sizeof(T));
            if (in.readRawData(chunk, chunkBytes) != chunkBytes)
                return false;
            AppendLittleEndian(v, chunk, std::size_t(n));
            left -= n;
        }
    }
    out.swap(v);
    return true;
}

template <typename T>
QByteArray ToLittleEndianBytes(const std::vector<T>& v)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // This constructor copies the bytes, so the result does not depend on the vector afterwards.
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size() * sizeof(T)));
#else
    QByteArray bytes(int(v.size() * sizeof(T)), Qt::Uninitialized);
    for (std::size_t i = 0; i < v.size(); ++i)
        qToLittleEndian(v[i], bytes.data() + i * sizeof(T));
    return bytes;
#endif
}

void WriteChildren(QDataStream& out, const IGraphicsGroupBase& group)
{
    const int n = group.GetChildCount();
    // The count goes first, so that ReadChildren can check it and reserve space before it reads a
    // child.
    out << quint32(n);
    for (int i = 0; i < n; ++i) {
        if (const IGraphicsNode* child = group.GetChild(i))
            GraphicsCodec::WriteNode(out, *child);
    }
}

OwnerPtr<IGraphicsNode> ReadNodeAt(QDataStream& in, int depth, std::wstring* error);

// Reads the count and then that many nodes into group, each one level deeper than the group
// itself. On failure the group may already hold some children; the callers then drop it.
bool ReadChildren(QDataStream& in, IGraphicsGroupBase& group, int depth, std::wstring* error)
{
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return Fail<bool>(error, L"truncated graphics data");
    // Each child takes at least 24 bytes, so a count of 1000 is refused unless 24000 bytes are
    // left. This keeps a false count from causing a huge reservation.
    if (!DS::CountFits(in, count, kMinNodeBytes))
        return Fail<bool>(error, L"graphics child count exceeds the data");
    // The root has depth 0. A group at MaxDepth is accepted if it has no children, and the limit
    // bounds the recursion and with it the use of the stack.
    if (count > 0 && depth + 1 > GraphicsCodec::MaxDepth)
        return Fail<bool>(error, L"graphics tree is nested too deeply");
    group.ReserveChildren(int(count));
    for (quint32 i = 0; i < count; ++i) {
        OwnerPtr<IGraphicsNode> child = ReadNodeAt(in, depth + 1, error);
        // The nested call has already stored the reason, so it is not overwritten here.
        if (!child)
            return false;
        if (!group.AddChild(std::move(child)))
            return Fail<bool>(error, L"an element shape cannot be a child node");
    }
    return true;
}

// Reads one node in the order WriteNode uses: type, style id, material id, then the body for that
// type. A node built in part is owned by a local pointer and is destroyed on each early return.
OwnerPtr<IGraphicsNode> ReadNodeAt(QDataStream& in, int depth, std::wstring* error)
{
    using R = OwnerPtr<IGraphicsNode>;
    qint32 type = 0;
    ElementId style, material;
    in >> type;
    if (in.status() != QDataStream::Ok || !DS::ReadElementId(in, style) || !DS::ReadElementId(in, material))
        return Fail<R>(error, L"truncated graphics data");

    OwnerPtr<IGraphicsNode> node;
    switch (GraphicsNodeType(type)) {
    case GraphicsNodeType::Group: {
        auto group = IGraphicsNodeGroup::Create();
        if (!ReadChildren(in, *group, depth, error))
            return nullptr;
        node = std::move(group);
        break;
    }
    case GraphicsNodeType::ElementShape: {
        ElementId elementId;
        bool hasBox = false;
        Box3d box;
        if (!DS::ReadElementId(in, elementId) || !DS::ReadBool(in, hasBox))
            return Fail<R>(error, L"truncated graphics data");
        if (hasBox && !GraphicsCodec::ReadBox(in, box))
            return Fail<R>(error, L"bad element shape box");
        auto shape = IGraphicsElementShape::Create(elementId);
        // No box at all and a stored empty box are different states, so SetBox is called only when
        // the flag said that a box follows.
        if (hasBox)
            shape->SetBox(box);
        if (!ReadChildren(in, *shape, depth, error))
            return nullptr;
        node = std::move(shape);
        break;
    }
    case GraphicsNodeType::Mesh: {
        qint32 precision = 0;
        in >> precision;
        if (in.status() != QDataStream::Ok)
            return Fail<R>(error, L"truncated graphics data");
        auto mesh = IGraphicsMesh::Create();
        // The precision fixes the size of each vertex element. With an unknown value the length of
        // the array cannot be worked out, and reading has to stop.
        if (precision == qint32(VertexPrecision::Float)) {
            std::vector<float> v;
            if (!ReadRawArray(in, v) || !mesh->SetVertices(std::move(v)))
                return Fail<R>(error, L"bad mesh vertex array");
        } else if (precision == qint32(VertexPrecision::Double)) {
            std::vector<double> v;
            if (!ReadRawArray(in, v) || !mesh->SetVertices(std::move(v)))
                return Fail<R>(error, L"bad mesh vertex array");
        } else {
            return Fail<R>(error, L"unknown mesh vertex precision " + std::to_wstring(precision));
        }
        std::vector<std::uint32_t> indices;
        if (!ReadRawArray(in, indices) || !mesh->SetTriangleIndices(std::move(indices)))
            return Fail<R>(error, L"bad mesh index array");
        // Runs after both arrays are set and stores its own reason on failure.
        if (!CheckMesh(*mesh, error))
            return nullptr;
        node = std::move(mesh);
        break;
    }
    case GraphicsNodeType::ElementShapeReference: {
        ElementId referenced;
        Matrix4d transform;
        if (!DS::ReadElementId(in, referenced) || !GraphicsCodec::ReadMatrix(in, transform))
            return Fail<R>(error, L"bad element shape reference");
        node = IGraphicsElementShapeReference::Create(referenced, transform);
        break;
    }
    default:
        // A node carries no length, so an unknown type cannot be skipped to reach the next one.
        return Fail<R>(error, L"unknown graphics node type " + std::to_wstring(type));
    }
    // The ids were read before the node existed, so they are applied here, once for all types.
    node->SetGraphicsStyleId(style);
    node->SetGraphicsMaterialId(material);
    return node;
}

// --- CBOR helpers -------------------------------------------------------------------------

const QString kType = QStringLiteral("type");
// These keys are part of the stored data. Renaming one makes existing files read as if it were
// absent, and for style, material and children that is accepted without an error.
const QString kStyle = QStringLiteral("style");
const QString kMaterial = QStringLiteral("material");
const QString kChildren = QStringLiteral("children");
const QString kElement = QStringLiteral("element");
const QString kBox = QStringLiteral("box");
const QString kPrecision = QStringLiteral("precision");
const QString kVertices = QStringLiteral("vertices");
const QString kIndices = QStringLiteral("indices");
const QString kTransform = QStringLiteral("transform");

bool CborNumber(const QCborValue& v, double& out)
{
    // Accepts integers too, so a whole number stored as 2 instead of 2.0 still reads.
    if (v.isDouble() || v.isInteger()) {
        out = v.toDouble();
        return true;
    }
    return false;
}

// Requires exactly n numbers. out may be partly filled when this fails, so callers pass a local
// array and copy from it on success. NaN and infinity pass; callers that cannot take them check
// afterwards.
bool CborDoubles(const QCborValue& v, double* out, int n)
{
    if (!v.isArray())
        return false;
    const QCborArray a = v.toArray();
    if (a.size() != n)
        return false;
    for (int i = 0; i < n; ++i) {
        if (!CborNumber(a.at(i), out[i]))
            return false;
    }
    return true;
}

QCborArray CborDoubleArray(const double* v, int n)
{
    QCborArray a;
    for (int i = 0; i < n; ++i)
        a.append(v[i]);
    return a;
}

bool CborElementId(const QCborValue& v, ElementId& id)
{
    if (v.isUndefined()) { // absent key: no id
        id = ElementId::InvalidID;
        return true;
    }
    // Only an absent key means no id. A null, a string or a fractional number is an error.
    if (!v.isInteger())
        return false;
    id = ElementId(v.toInteger());
    return true;
}

QCborValue CborVector(const Vector3d& v)
{
    const double d[3] = {v.X(), v.Y(), v.Z()};
    return CborDoubleArray(d, 3);
}

bool CborToVector(const QCborValue& value, Vector3d& v)
{
    double d[3];
    if (!CborDoubles(value, d, 3))
        return false;
    v.Set(d[0], d[1], d[2]);
    return true;
}

bool CborColor(const QCborValue& v, Color& c)
{
    // The range is checked before the cast to 32 bits, which would turn 4294967296 into 0 and -1
    // into 0xFFFFFFFF, both of them valid colours.
    if (!v.isInteger() || v.toInteger() < 0 || v.toInteger() > 0xFFFFFFFFLL)
        return false;
    c = Color::FromRgba(std::uint32_t(v.toInteger()));
    return true;
}

QCborValue CborChildren(const IGraphicsGroupBase& group)
{
    QCborArray children;
    for (int i = 0; i < group.GetChildCount(); ++i) {
        if (const IGraphicsNode* child = group.GetChild(i))
            children.append(GraphicsCodec::NodeToCbor(*child));
    }
    return children;
}

OwnerPtr<IGraphicsNode> NodeFromCborAt(const QCborValue& value, int depth, std::wstring* error);

// The CBOR counterpart of ReadChildren, with the same depth rule. The count needs no check against
// the data, because the array is already in memory with all its elements.
bool CborReadChildren(const QCborValue& value, IGraphicsGroupBase& group, int depth, std::wstring* error)
{
    // An absent key means no children and is no error.
    if (value.isUndefined())
        return true;
    if (!value.isArray())
        return Fail<bool>(error, L"graphics children are not an array");
    const QCborArray children = value.toArray();
    if (!children.isEmpty() && depth + 1 > GraphicsCodec::MaxDepth)
        return Fail<bool>(error, L"graphics tree is nested too deeply");
    group.ReserveChildren(int(children.size()));
    for (const QCborValue& c : children) {
        OwnerPtr<IGraphicsNode> child = NodeFromCborAt(c, depth + 1, error);
        if (!child)
            return false;
        if (!group.AddChild(std::move(child)))
            return Fail<bool>(error, L"an element shape cannot be a child node");
    }
    return true;
}

// The CBOR counterpart of ReadNodeAt. Fields are found by key, so their order in the map does not
// matter, and keys that are not asked for are ignored.
OwnerPtr<IGraphicsNode> NodeFromCborAt(const QCborValue& value, int depth, std::wstring* error)
{
    using R = OwnerPtr<IGraphicsNode>;
    if (!value.isMap())
        return Fail<R>(error, L"graphics node is not a map");
    const QCborMap m = value.toMap();
    const QCborValue type = m.value(kType);
    ElementId style, material;
    if (!type.isInteger())
        return Fail<R>(error, L"graphics node has no type");
    if (!CborElementId(m.value(kStyle), style) || !CborElementId(m.value(kMaterial), material))
        return Fail<R>(error, L"bad graphics style or material id");

    OwnerPtr<IGraphicsNode> node;
    // Compared as a 64-bit number and not cast to the enum first, since narrowing could turn a
    // large unknown value into a known type.
    const qint64 t = type.toInteger();
    if (t == qint64(GraphicsNodeType::Group)) {
        auto group = IGraphicsNodeGroup::Create();
        if (!CborReadChildren(m.value(kChildren), *group, depth, error))
            return nullptr;
        node = std::move(group);
    } else if (t == qint64(GraphicsNodeType::ElementShape)) {
        ElementId elementId;
        if (!CborElementId(m.value(kElement), elementId))
            return Fail<R>(error, L"bad element shape element id");
        auto shape = IGraphicsElementShape::Create(elementId);
        const QCborValue boxValue = m.value(kBox);
        // An undefined value means that the shape has no stored box, while a null means a stored
        // box that is empty; BoxFromCbor handles the second case.
        if (!boxValue.isUndefined()) {
            Box3d box;
            if (!GraphicsCodec::BoxFromCbor(boxValue, box))
                return Fail<R>(error, L"bad element shape box");
            shape->SetBox(box);
        }
        if (!CborReadChildren(m.value(kChildren), *shape, depth, error))
            return nullptr;
        node = std::move(shape);
    } else if (t == qint64(GraphicsNodeType::Mesh)) {
        const QCborValue precision = m.value(kPrecision);
        const QCborValue vertices = m.value(kVertices);
        const QCborValue indices = m.value(kIndices);
        if (!vertices.isByteArray() || !indices.isByteArray())
            return Fail<R>(error, L"mesh arrays are missing");
        const QByteArray vb = vertices.toByteArray();
        const QByteArray ib = indices.toByteArray();
        auto mesh = IGraphicsMesh::Create();
        bool ok = false;
        // A missing or non-integer precision reads as -1 here. Without that argument Qt would
        // return 0, which could pass for a real precision.
        if (precision.toInteger(-1) == qint64(VertexPrecision::Float)) {
            std::vector<float> v;
            // The vertices are set only if the byte length was a whole number of elements;
            // otherwise ok stays false and the shared test below reports it.
            ok = FromLittleEndianBytes(vb.constData(), std::size_t(vb.size()), v) && mesh->SetVertices(std::move(v));
        } else if (precision.toInteger(-1) == qint64(VertexPrecision::Double)) {
            std::vector<double> v;
            ok = FromLittleEndianBytes(vb.constData(), std::size_t(vb.size()), v) && mesh->SetVertices(std::move(v));
        } else {
            return Fail<R>(error, L"unknown mesh vertex precision");
        }
        if (!ok)
            return Fail<R>(error, L"bad mesh vertex array");
        std::vector<std::uint32_t> idx;
        if (!FromLittleEndianBytes(ib.constData(), std::size_t(ib.size()), idx) || !mesh->SetTriangleIndices(std::move(idx)))
            return Fail<R>(error, L"bad mesh index array");
        // The same test as in the stream form, made once vertices and indices are both set.
        if (!CheckMesh(*mesh, error))
            return nullptr;
        node = std::move(mesh);
    } else if (t == qint64(GraphicsNodeType::ElementShapeReference)) {
        ElementId referenced;
        Matrix4d transform;
        if (!CborElementId(m.value(kElement), referenced) || !GraphicsCodec::MatrixFromCbor(m.value(kTransform), transform))
            return Fail<R>(error, L"bad element shape reference");
        node = IGraphicsElementShapeReference::Create(referenced, transform);
    } else {
        return Fail<R>(error, L"unknown graphics node type " + std::to_wstring(t));
    }
    node->SetGraphicsStyleId(style);
    node->SetGraphicsMaterialId(material);
    return node;
}

} // namespace

// --- channel form -------------------------------------------------------------------------

void GraphicsCodec::WriteNode(QDataStream& out, const IGraphicsNode& node)
{
    // The type comes first because the reader needs it to choose how to read the body. A change to
    // the order or width of a field here needs the same change in ReadNodeAt.
    out << qint32(node.GetType());
    DS::WriteElementId(out, node.GetGraphicsStyleId());
    DS::WriteElementId(out, node.GetGraphicsMaterialId());
    switch (node.GetType()) {
    case GraphicsNodeType::Group:
        WriteChildren(out, dynamic_cast<const IGraphicsGroupBase&>(node));
        break;
    case GraphicsNodeType::ElementShape: {
        // A cast to a reference throws std::bad_cast if GetType() does not agree with the object's
        // real class.
        const auto& shape = dynamic_cast<const IGraphicsElementShape&>(node);
        DS::WriteElementId(out, shape.GetElementId());
        // The flag tells the reader whether a box follows; the box then has its own flag for being
        // empty.
        DS::WriteBool(out, shape.HasStoredBox());
        if (shape.HasStoredBox())
            WriteBox(out, shape.GetBox());
        WriteChildren(out, shape);
        break;
    }
    case GraphicsNodeType::Mesh: {
        const auto& mesh = dynamic_cast<const IGraphicsMesh&>(node);
        // Goes before the vertices, because the reader must know whether to expect floats or
        // doubles.
        out << qint32(mesh.GetVertexPrecision());
        if (mesh.GetVertexPrecision() == VertexPrecision::Float)
            WriteRawArray(out, mesh.GetFloatVertices());
        else
            WriteRawArray(out, mesh.GetDoubleVertices());
        WriteRawArray(out, mesh.GetTriangleIndices());
        break;
    }
    case GraphicsNodeType::ElementShapeReference: {
        const auto& ref = dynamic_cast<const IGraphicsElementShapeReference&>(node);
        DS::WriteElementId(out, ref.GetReferencedElementId());
        WriteMatrix(out, ref.GetTransform());
        break;
    }
    }
}

OwnerPtr<IGraphicsNode> GraphicsCodec::ReadNode(QDataStream& in, std::wstring* error)
{
    return ReadNodeAt(in, 0, error);
}

void GraphicsCodec::WriteElementShape(QDataStream& out, const IGraphicsElementShape& shape)
{
    WriteNode(out, shape);
}

// Reads any kind of node and then insists on an element shape. A valid node of another type is
// destroyed and reported as an error, but its bytes have been consumed from the stream.
OwnerPtr<IGraphicsElementShape> GraphicsCodec::ReadElementShape(QDataStream& in, std::wstring* error)
{
    OwnerPtr<IGraphicsNode> node = ReadNode(in, error);
    if (!node)
        return nullptr;
    if (node->GetType() != GraphicsNodeType::ElementShape)
        return Fail<OwnerPtr<IGraphicsElementShape>>(error, L"graphics node is not an element shape");
    // The type test above justifies the static_cast. release() hands the object over, so exactly
    // one pointer owns it.
    return OwnerPtr<IGraphicsElementShape>(static_cast<IGraphicsElementShape*>(node.release()));
}

void GraphicsCodec::WriteMatrix(QDataStream& out, const Matrix4d& matrix)
{
    for (int i = 0; i < 16; ++i)
        DS::WriteDouble(out, matrix.Data()[i]);
}

bool GraphicsCodec::ReadMatrix(QDataStream& in, Matrix4d& matrix)
{
    double v[16];
    for (double& d : v) {
        if (!DS::ReadDouble(in, d))
            return false;
    }
    // All 16 values are read and tested in a local array first, so a truncated or non-finite
    // matrix leaves the caller's value unchanged.
    if (!AllFinite(v, 16))
        return false;
    matrix = Matrix4d(v);
    return true;
}

void GraphicsCodec::WriteBox(QDataStream& out, const Box3d& box)
{
    // An empty box is sent as this flag alone. Its corners are infinite by default, and
    // UsableBoxCorners would refuse them on reading.
    DS::WriteBool(out, box.IsEmpty());
    if (box.IsEmpty())
        return;
    DS::WriteVector3d(out, box.GetMin());
    DS::WriteVector3d(out, box.GetMax());
}

// Undoes WriteBox: the flag, then six doubles unless the box is empty. box is assigned only once
// the data has passed, so it keeps its value on failure.
bool GraphicsCodec::ReadBox(QDataStream& in, Box3d& box)
{
    bool empty = false;
    if (!DS::ReadBool(in, empty))
        return false;
    if (empty) {
        box = Box3d();
        return true;
    }
    double v[6];
    for (double& d : v) {
        if (!DS::ReadDouble(in, d))
            return false;
    }
    if (!UsableBoxCorners(v))
        return false;
    box = Box3d(Vector3d(v[0], v[1], v[2]), Vector3d(v[3], v[4], v[5]));
    return true;
}

void GraphicsCodec::WritePlane(QDataStream& out, const IPlane& plane)
{
    DS::WriteVector3d(out, plane.GetOrigin());
    DS::WriteVector3d(out, plane.GetNormal());
}

OwnerPtr<IPlane> GraphicsCodec::ReadPlane(QDataStream& in)
{
    Vector3d origin, normal;
    if (!DS::ReadVector3d(in, origin) || !DS::ReadVector3d(in, normal))
        return nullptr;
    // The origin is tested for finite numbers here, while the normal goes to IPlane::Create as it
    // was read.
    const double d[3] = {origin.X(), origin.Y(), origin.Z()};
    if (!AllFinite(d, 3))
        return nullptr;
    return IPlane::Create(origin, normal);
}

void GraphicsCodec::WriteStyleData(QDataStream& out, const IGraphicsStyleData& style)
{
    DS::WriteUInt32(out, style.GetColor().ToRgba());
    DS::WriteUInt32(out, style.GetLineColor().ToRgba());
    DS::WriteDouble(out, style.GetLineWidth());
    DS::WriteDouble(out, style.GetTransparency());
}

// Reads all four fields before building anything. A line width or transparency that its setter
// refuses makes the whole style null, so the caller never gets one with a default put in its
// place.
OwnerPtr<IGraphicsStyleData> GraphicsCodec::ReadStyleData(QDataStream& in)
{
    std::uint32_t color = 0, lineColor = 0;
    double width = 0, transparency = 0;
    if (!DS::ReadUInt32(in, color) || !DS::ReadUInt32(in, lineColor) || !DS::ReadDouble(in, width)
        || !DS::ReadDouble(in, transparency))
        return nullptr;
    auto style = IGraphicsStyleData::Create();
    style->SetColor(Color::FromRgba(color));
    style->SetLineColor(Color::FromRgba(lineColor));
    if (!style->SetLineWidth(width) || !style->SetTransparency(transparency))
        return nullptr;
    return style;
}

void GraphicsCodec::WriteMaterialData(QDataStream& out, const IGraphicsMaterialData& material)
{
    DS::WriteString(out, material.GetName());
    DS::WriteUInt32(out, material.GetColor().ToRgba());
    DS::WriteString(out, material.GetTextureName());
    DS::WriteDouble(out, material.GetTransparency());
    DS::WriteDouble(out, material.GetShininess());
}

// Takes the fields in the order of WriteMaterialData: name, colour, texture name, transparency,
// shininess. As with styles, a refused fraction gives null instead of a partly filled material.
OwnerPtr<IGraphicsMaterialData> GraphicsCodec::ReadMaterialData(QDataStream& in)
{
    std::wstring name, texture;
    std::uint32_t color = 0;
    double transparency = 0, shininess = 0;
    if (!DS::ReadString(in, name) || !DS::ReadUInt32(in, color) || !DS::ReadString(in, texture)
        || !DS::ReadDouble(in, transparency) || !DS::ReadDouble(in, shininess))
        return nullptr;
    auto material = IGraphicsMaterialData::Create();
    material->SetName(name);
    material->SetColor(Color::FromRgba(color));
    material->SetTextureName(texture);
    if (!material->SetTransparency(transparency) || !material->SetShininess(shininess))
        return nullptr;
    return material;
}

// --- file form ----------------------------------------------------------------------------

QCborValue GraphicsCodec::NodeToCbor(const IGraphicsNode& node)
{
    QCborMap m;
    m.insert(kType, qint64(node.GetType()));
    // Invalid ids are left out to keep the map small, and CborElementId turns the absent key back
    // into InvalidID.
    if (node.GetGraphicsStyleId().IsValid())
        m.insert(kStyle, qint64(node.GetGraphicsStyleId().AsInt64()));
    if (node.GetGraphicsMaterialId().IsValid())
        m.insert(kMaterial, qint64(node.GetGraphicsMaterialId().AsInt64()));
    switch (node.GetType()) {
    case GraphicsNodeType::Group:
        m.insert(kChildren, CborChildren(dynamic_cast<const IGraphicsGroupBase&>(node)));
        break;
    case GraphicsNodeType::ElementShape: {
        const auto& shape = dynamic_cast<const IGraphicsElementShape&>(node);
        // Written even when the id is invalid, unlike style and material.
        m.insert(kElement, qint64(shape.GetElementId().AsInt64()));
        if (shape.HasStoredBox())
            m.insert(kBox, BoxToCbor(shape.GetBox()));
        m.insert(kChildren, CborChildren(shape));
        break;
    }
    case GraphicsNodeType::Mesh: {
        const auto& mesh = dynamic_cast<const IGraphicsMesh&>(node);
        m.insert(kPrecision, qint64(mesh.GetVertexPrecision()));
        // Both branches give a byte string, so the reader can tell floats from doubles only by the
        // precision stored beside it.
        m.insert(kVertices, mesh.GetVertexPrecision() == VertexPrecision::Float
                                ? ToLittleEndianBytes(mesh.GetFloatVertices())
                                : ToLittleEndianBytes(mesh.GetDoubleVertices()));
        m.insert(kIndices, ToLittleEndianBytes(mesh.GetTriangleIndices()));
        break;
    }
    case GraphicsNodeType::ElementShapeReference: {
        const auto& ref = dynamic_cast<const IGraphicsElementShapeReference&>(node);
        m.insert(kElement, qint64(ref.GetReferencedElementId().AsInt64()));
        m.insert(kTransform, MatrixToCbor(ref.GetTransform()));
        break;
    }
    }
    return m;
}

OwnerPtr<IGraphicsNode> GraphicsCodec::NodeFromCbor(const QCborValue& value, std::wstring* error)
{
    return NodeFromCborAt(value, 0, error);
}

QCborValue GraphicsCodec::ElementShapeToCbor(const IGraphicsElementShape& shape)
{
    return NodeToCbor(shape);
}

// The file counterpart of ReadElementShape: any valid node is decoded, and one that is not an
// element shape is dropped with an error.
OwnerPtr<IGraphicsElementShape> GraphicsCodec::ElementShapeFromCbor(const QCborValue& value, std::wstring* error)
{
    OwnerPtr<IGraphicsNode> node = NodeFromCbor(value, error);
    if (!node)
        return nullptr;
    if (node->GetType() != GraphicsNodeType::ElementShape)
        return Fail<OwnerPtr<IGraphicsElementShape>>(error, L"graphics node is not an element shape");
    return OwnerPtr<IGraphicsElementShape>(static_cast<IGraphicsElementShape*>(node.release()));
}

QCborValue GraphicsCodec::MatrixToCbor(const Matrix4d& matrix)
{
    return CborDoubleArray(matrix.Data(), 16);
}

bool GraphicsCodec::MatrixFromCbor(const QCborValue& value, Matrix4d& matrix)
{
    double v[16];
    // The count and number checks come first; AllFinite must not run on an array that was only
    // partly filled.
    if (!CborDoubles(value, v, 16) || !AllFinite(v, 16))
        return false;
    matrix = Matrix4d(v);
    return true;
}

QCborValue GraphicsCodec::BoxToCbor(const Box3d& box)
{
    // Null stands for an empty box and differs from leaving the key out, which NodeToCbor does for
    // a shape with no stored box.
    if (box.IsEmpty())
        return QCborValue(QCborValue::Null);
    const double v[6] = {box.GetMin().X(), box.GetMin().Y(), box.GetMin().Z(),
                         box.GetMax().X(), box.GetMax().Y(), box.GetMax().Z()};
    return CborDoubleArray(v, 6);
}

// Accepts null for an empty box, or six finite numbers with each minimum no greater than its
// maximum. [3,0,0,1,2,2] is refused because 3 is greater than 1.
bool GraphicsCodec::BoxFromCbor(const QCborValue& value, Box3d& box)
{
    if (value.isNull()) {
        box = Box3d();
        return true;
    }
    double v[6];
    if (!CborDoubles(value, v, 6) || !UsableBoxCorners(v))
        return false;
    box = Box3d(Vector3d(v[0], v[1], v[2]), Vector3d(v[3], v[4], v[5]));
    return true;
}

QCborValue GraphicsCodec::PlaneToCbor(const IPlane& plane)
{
    QCborMap m;
    m.insert(QStringLiteral("origin"), CborVector(plane.GetOrigin()));
    m.insert(QStringLiteral("normal"), CborVector(plane.GetNormal()));
    return m;
}

OwnerPtr<IPlane> GraphicsCodec::PlaneFromCbor(const QCborValue& value)
{
    // toMap gives an empty map for a value of another type, so it can run before the isMap test.
    const QCborMap m = value.toMap();
    Vector3d origin, normal;
    if (!value.isMap() || !CborToVector(m.value(QStringLiteral("origin")), origin)
        || !CborToVector(m.value(QStringLiteral("normal")), normal))
        return nullptr;
    const double d[3] = {origin.X(), origin.Y(), origin.Z()};
    if (!AllFinite(d, 3))
        return nullptr;
    return IPlane::Create(origin, normal);
}

QCborValue GraphicsCodec::StyleDataToCbor(const IGraphicsStyleData& style)
{
    QCborMap m;
    // Widened to 64 bits so that a colour with its top bit set stays positive: 0xFF0000FF is
    // stored as 4278190335, which CborColor accepts.
    m.insert(QStringLiteral("color"), qint64(style.GetColor().ToRgba()));
    m.insert(QStringLiteral("lineColor"), qint64(style.GetLineColor().ToRgba()));
    m.insert(QStringLiteral("lineWidth"), style.GetLineWidth());
    m.insert(QStringLiteral("transparency"), style.GetTransparency());
    return m;
}

// All four keys are required; an absent one is undefined and fails its type test. The setters then
// apply the same limits as in ReadStyleData.
OwnerPtr<IGraphicsStyleData> GraphicsCodec::StyleDataFromCbor(const QCborValue& value)
{
    if (!value.isMap())
        return nullptr;
    const QCborMap m = value.toMap();
    Color color, lineColor;
    double width = 0, transparency = 0;
    if (!CborColor(m.value(QStringLiteral("color")), color) || !CborColor(m.value(QStringLiteral("lineColor")), lineColor)
        || !CborNumber(m.value(QStringLiteral("lineWidth")), width)
        || !CborNumber(m.value(QStringLiteral("transparency")), transparency))
        return nullptr;
    auto style = IGraphicsStyleData::Create();
    style->SetColor(color);
    style->SetLineColor(lineColor);
    if (!style->SetLineWidth(width) || !style->SetTransparency(transparency))
        return nullptr;
    return style;
}

QCborValue GraphicsCodec::MaterialDataToCbor(const IGraphicsMaterialData& material)
{
    QCborMap m;
    m.insert(QStringLiteral("name"), QString::fromStdWString(material.GetName()));
    m.insert(QStringLiteral("color"), qint64(material.GetColor().ToRgba()));
    m.insert(QStringLiteral("texture"), QString::fromStdWString(material.GetTextureName()));
    m.insert(QStringLiteral("transparency"), material.GetTransparency());
    m.insert(QStringLiteral("shininess"), material.GetShininess());
    return m;
}

// Name and texture must be strings, though they may be empty, and no key may be missing. Nothing
// is built until each field has the right type, and a refused fraction still gives null.
OwnerPtr<IGraphicsMaterialData> GraphicsCodec::MaterialDataFromCbor(const QCborValue& value)
{
    if (!value.isMap())
        return nullptr;
    const QCborMap m = value.toMap();
    const QCborValue name = m.value(QStringLiteral("name"));
    const QCborValue texture = m.value(QStringLiteral("texture"));
    Color color;
    double transparency = 0, shininess = 0;
    if (!name.isString() || !texture.isString() || !CborColor(m.value(QStringLiteral("color")), color)
        || !CborNumber(m.value(QStringLiteral("transparency")), transparency)
        || !CborNumber(m.value(QStringLiteral("shininess")), shininess))
        return nullptr;
    auto material = IGraphicsMaterialData::Create();
    material->SetName(name.toString().toStdWString());
    material->SetColor(color);
    material->SetTextureName(texture.toString().toStdWString());
    if (!material->SetTransparency(transparency) || !material->SetShininess(shininess))
        return nullptr;
    return material;
}

} // namespace qolt
