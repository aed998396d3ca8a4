// The stream form of the graphics codec, for the channel.
#include "qolt/GraphicsCodec.h"

#include "GraphicsCodecChecks.h"

#include "qolt/Box3d.h"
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
#include <QDataStream>

#include <algorithm>
#include <climits>

// The stream form of the graphics codec, for the channel.
namespace qolt {

using DS = DataStreamUtils;
using namespace graphics_detail;

namespace {

// type + style id + material id + the smallest body (a group's child count).
constexpr quint64 kMinNodeBytes = 4 + 8 + 8 + 4;

// Arrays travel little-endian, as raw bytes: one copy, no per-element stream calls.
template <typename T>
void WriteRawArray(QDataStream& out, const std::vector<T>& v)
{
    // The count is in values, not bytes: a box of 8 vertices writes 24, and the reader multiplies
    // by sizeof(T).
    out << quint32(v.size());
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const char* data = reinterpret_cast<const char*>(v.data());
    qint64 left = qint64(v.size() * sizeof(T));
    // writeRawData takes its length as an int, so a large array goes out in pieces: 1500000000
    // bytes become 1073741823 and then 426258177. Raw data carries no length of its own, so the
    // pieces leave no trace in the stream. An empty array skips the loop.
    while (left > 0) {
        const int chunk = int(std::min<qint64>(left, INT_MAX / 2));
        out.writeRawData(data, chunk);
        data += chunk;
        left -= chunk;
    }
#else
    // On a big-endian machine the values are turned one at a time, so that the bytes match those
    // of a little-endian writer.
    for (T x : v) {
        T le = qToLittleEndian(x);
        out.writeRawData(reinterpret_cast<const char*>(&le), sizeof le);
    }
#endif
}

// The next `bytes` bytes of the stream where they already lie in memory, or null. The channel
// decodes from a QBuffer over the received bytes or the shared-memory mapping, so large arrays
// are read from there with no intermediate copy.
const char* BytesInPlace(QDataStream& in, quint64 bytes)
{
    const auto* buffer = qobject_cast<const QBuffer*>(in.device());
    // In text mode the device may translate line ends while reading, so its stored bytes would not
    // be the ones the stream delivers.
    if (!buffer || !buffer->isReadable() || buffer->isTextModeEnabled())
        return nullptr;
    const QByteArray& data = buffer->data();
    const qint64 pos = buffer->pos();
    // The position is checked before the subtraction, so the difference cannot be negative when
    // cast to unsigned. With 100 bytes and position 90, a request for 12 gives null, which sends
    // the caller to its other path and is not itself an error.
    if (pos < 0 || pos > data.size() || bytes > quint64(data.size() - pos))
        return nullptr;
    // The stream does not move; the caller has to skip these bytes itself. The pointer holds only
    // while the buffer's data stays unchanged.
    return data.constData() + pos;
}

// Reads an array written by WriteRawArray through copyIn(from, to, n), which copies n values
// and checks them in the same pass while they are in registers, so that a check of the values
// costs no pass over memory of its own. Pieces start at multiples of kBlockValues (a multiple of
// 12); each piece of the array is made room for just before it is copied, while it fits in the
// cache.
constexpr std::size_t kBlockValues = 1536;

// Both paths give copyIn the same values in the same order and differ only in where the bytes lie.
// On failure out is unchanged, but the stream may have advanced and copyIn may already have taken
// in part of the array.
template <typename T, typename CopyIn>
bool ReadRawArray(QDataStream& in, std::vector<T>& out, CopyIn copyIn)
{
    quint32 count = 0;
    in >> count;
    // Must come before the reservation: the count is whatever the stream says, and a few bytes
    // could otherwise ask for gigabytes.
    if (in.status() != QDataStream::Ok || !DS::CountFits(in, count, sizeof(T)))
        return false;
    const quint64 bytes = quint64(count) * sizeof(T);
    // skipRawData takes an int, so the byte count must fit one for the casts below.
    if (bytes > quint64(INT_MAX))
        return false;
    std::vector<T> v;
    // CountFits bounds the reservation by the bytes the device already holds.
    v.reserve(count);
    if (const char* data = BytesInPlace(in, bytes)) {
        for (std::size_t done = 0; done < count;) {
            // Two blocks are 3072 values, still a multiple of 12, so each piece starts on an X
            // coordinate in the first lane of CoordinateScan. A piece size that broke this would
            // mix up the axes.
            const std::size_t n = std::min<std::size_t>(count - done, 2 * kBlockValues);
            // Stays within the reserved capacity, so the values already copied are not moved.
            v.resize(done + n);
            copyIn(data + done * sizeof(T), v.data() + done, n);
            done += n;
        }
        // The values were copied behind the stream's back; this moves it past them, so that the
        // next read starts after the array.
        if (in.skipRawData(int(bytes)) != int(bytes))
            return false;
    } else {
        // Any other device: through a small buffer.
        alignas(8) char chunk[kBlockValues * sizeof(T)];
        for (std::size_t done = 0; done < count;) {
            // One block at most, because that is all chunk holds; 1536 is 128 * 12, so the lanes
            // stay in step here too.
            const std::size_t n = std::min<std::size_t>(count - done, kBlockValues);
            const int chunkBytes = int(n * sizeof(T));
            // A short read means the data ended early, and the bytes left in chunk must not be
            // taken for values.
            if (in.readRawData(chunk, chunkBytes) != chunkBytes)
                return false;
            v.resize(done + n);
            copyIn(chunk, v.data() + done, n);
            done += n;
        }
    }
    out.swap(v);
    return true;
}

// A mesh's arrays, checked as they are read: the coordinates finite, the indices naming
// vertices; the box comes from the same pass.
template <typename T>
OwnerPtr<IGraphicsMesh> ReadMeshArrays(QDataStream& in, std::wstring* error)
{
    using R = OwnerPtr<IGraphicsMesh>;
    std::vector<T> xyz;
    CoordinateScan<T> coordinates;
    const auto copyCoordinates = [&](const char* from, T* to, std::size_t n) { coordinates.CopyIn(from, to, n); };
    // Whole vertices only: 10 values are three vertices and a stray coordinate, and are refused.
    if (!ReadRawArray(in, xyz, copyCoordinates) || xyz.size() % 3 != 0)
        return Fail<R>(error, L"bad mesh vertex array");
    std::vector<std::uint32_t> indices;
    IndexScan largest;
    const auto copyIndices = [&](const char* from, std::uint32_t* to, std::size_t n) { largest.CopyIn(from, to, n); };
    if (!ReadRawArray(in, indices, copyIndices) || indices.size() % 3 != 0)
        return Fail<R>(error, L"bad mesh index array");
    // The scans only record what they see; their verdicts are asked for once both arrays have been
    // read.
    if (!coordinates.AllFinite())
        return Fail<R>(error, L"mesh vertex coordinate is not a finite number");
    // 24 coordinates are 8 vertices, so index 7 passes and 8 fails. An empty index array passes
    // with any vertex count.
    if (!largest.AllBelow(xyz.size() / 3))
        return Fail<R>(error, L"mesh triangle index names no vertex");
    // The box reads the copied values: take it before they are handed over, since the order in
    // which a call's arguments are made is the compiler's.
    const Box3d box = coordinates.GetBox(xyz.data());
    // NewCheckedMesh takes the arrays as checked, so the tests above must all stay ahead of this
    // call.
    return NewCheckedMesh(std::move(xyz), std::move(indices), box);
}

void WriteChildren(QDataStream& out, const IGraphicsGroupBase& group)
{
    const int n = group.GetChildCount();
    out << quint32(n);
    for (int i = 0; i < n; ++i) {
        if (const IGraphicsNode* child = group.GetChild(i))
            GraphicsCodec::WriteNode(out, *child);
    }
}

// Declared ahead because it and ReadChildren call each other.
OwnerPtr<IGraphicsNode> ReadNodeAt(QDataStream& in, int depth, std::wstring* error);

bool ReadChildren(QDataStream& in, IGraphicsGroupBase& group, int depth, std::wstring* error)
{
    quint32 count = 0;
    in >> count;
    // A failed read leaves the count at 0, so without this test a truncated group would pass as
    // one with no children.
    if (in.status() != QDataStream::Ok)
        return Fail<bool>(error, L"truncated graphics data");
    // A node takes at least 24 bytes, so 10 children need 240. This keeps a made-up count from
    // driving ReserveChildren below.
    if (!DS::CountFits(in, count, kMinNodeBytes))
        return Fail<bool>(error, L"graphics child count exceeds the data");
    // The root has depth 0, so a group at depth MaxDepth may exist but must be empty. This bounds
    // the recursion.
    if (count > 0 && depth + 1 > GraphicsCodec::MaxDepth)
        return Fail<bool>(error, L"graphics tree is nested too deeply");
    group.ReserveChildren(int(count));
    for (quint32 i = 0; i < count; ++i) {
        OwnerPtr<IGraphicsNode> child = ReadNodeAt(in, depth + 1, error);
        // The nested read has already stored its reason, so none is set here.
        if (!child)
            return false;
        if (!group.AddChild(std::move(child)))
            return Fail<bool>(error, L"an element shape cannot be a child node");
    }
    return true;
}

// Reads the fixed head of type, style id and material id, then a body whose layout depends on the
// type. The ids are always in the stream here, whereas the CBOR form leaves invalid ones out. A
// failure returns null and does not rewind the stream.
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
        // The box follows only if the flag is set, so reading it regardless would eat into the
        // child count.
        if (hasBox && !GraphicsCodec::ReadBox(in, box))
            return Fail<R>(error, L"bad element shape box");
        auto shape = IGraphicsElementShape::Create(elementId);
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
        OwnerPtr<IGraphicsMesh> mesh;
        // The precision fixes the width of the vertex values, so it has to be known before the
        // array is read.
        if (precision == qint32(VertexPrecision::Float))
            mesh = ReadMeshArrays<float>(in, error);
        else if (precision == qint32(VertexPrecision::Double))
            mesh = ReadMeshArrays<double>(in, error);
        else
            return Fail<R>(error, L"unknown mesh vertex precision " + std::to_wstring(precision));
        // ReadMeshArrays has set the reason already.
        if (!mesh)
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
    // The type is an arbitrary number from the stream, and the length of an unknown body cannot be
    // told, so reading cannot go on past it.
    default:
        return Fail<R>(error, L"unknown graphics node type " + std::to_wstring(type));
    }
    // The ids came first in the stream but had to wait until the node existed.
    node->SetGraphicsStyleId(style);
    node->SetGraphicsMaterialId(material);
    return node;
}

} // namespace

// The stream holds no field names, so the order here must match ReadNodeAt exactly. A field added
// on one side only would shift everything read after it.
void GraphicsCodec::WriteNode(QDataStream& out, const IGraphicsNode& node)
{
    out << qint32(node.GetType());
    DS::WriteElementId(out, node.GetGraphicsStyleId());
    DS::WriteElementId(out, node.GetGraphicsMaterialId());
    switch (node.GetType()) {
    case GraphicsNodeType::Group:
        WriteChildren(out, dynamic_cast<const IGraphicsGroupBase&>(node));
        break;
    case GraphicsNodeType::ElementShape: {
        const auto& shape = dynamic_cast<const IGraphicsElementShape&>(node);
        DS::WriteElementId(out, shape.GetElementId());
        // This flag tells whether a box is stored; WriteBox adds its own for emptiness. No box is
        // a single false, while a stored empty box is true followed by true.
        DS::WriteBool(out, shape.HasStoredBox());
        if (shape.HasStoredBox())
            WriteBox(out, shape.GetBox());
        WriteChildren(out, shape);
        break;
    }
    case GraphicsNodeType::Mesh: {
        const auto& mesh = dynamic_cast<const IGraphicsMesh&>(node);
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

// Starts the depth count at 0 for the root. After a failure the stream stays where reading
// stopped.
OwnerPtr<IGraphicsNode> GraphicsCodec::ReadNode(QDataStream& in, std::wstring* error)
{
    return ReadNodeAt(in, 0, error);
}

void GraphicsCodec::WriteElementShape(QDataStream& out, const IGraphicsElementShape& shape)
{
    WriteNode(out, shape);
}

OwnerPtr<IGraphicsElementShape> GraphicsCodec::ReadElementShape(QDataStream& in, std::wstring* error)
{
    OwnerPtr<IGraphicsNode> node = ReadNode(in, error);
    if (!node)
        return nullptr;
    // Tested after the whole node has been read, so a refused node's bytes are already consumed.
    if (node->GetType() != GraphicsNodeType::ElementShape)
        return Fail<OwnerPtr<IGraphicsElementShape>>(error, L"graphics node is not an element shape");
    // The type test makes the cast valid, and release() passes the single ownership on.
    return OwnerPtr<IGraphicsElementShape>(static_cast<IGraphicsElementShape*>(node.release()));
}

void GraphicsCodec::WriteMatrix(QDataStream& out, const Matrix4d& matrix)
{
    for (int i = 0; i < 16; ++i)
        DS::WriteDouble(out, matrix.Data()[i]);
}

// Takes 16 doubles in the order WriteMatrix sends them; matrix is assigned only once all have been
// read and found finite.
bool GraphicsCodec::ReadMatrix(QDataStream& in, Matrix4d& matrix)
{
    double v[16];
    for (double& d : v) {
        if (!DS::ReadDouble(in, d))
            return false;
    }
    // One NaN or infinity is enough to refuse the matrix.
    if (!AllFinite(v, 16))
        return false;
    matrix = Matrix4d(v);
    return true;
}

void GraphicsCodec::WriteBox(QDataStream& out, const Box3d& box)
{
    // An empty box is this flag alone. Its corners are left out, as they need not be finite and
    // ReadBox would refuse them.
    DS::WriteBool(out, box.IsEmpty());
    if (box.IsEmpty())
        return;
    DS::WriteVector3d(out, box.GetMin());
    DS::WriteVector3d(out, box.GetMax());
}

// Follows WriteBox: the flag, then six doubles unless the box is empty. On failure box keeps its
// value.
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
    // Refuses corners that are not finite or are out of order. The Box3d constructor would
    // otherwise sort a swapped pair and hide the bad data.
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
    const double d[3] = {origin.X(), origin.Y(), origin.Z()};
    // A NaN or infinity in any coordinate of the origin gives null.
    if (!AllFinite(d, 3))
        return nullptr;
    return IPlane::Create(origin, normal);
}

// Colour, line colour, width, transparency: the order is the format, as the values carry no names.
void GraphicsCodec::WriteStyleData(QDataStream& out, const IGraphicsStyleData& style)
{
    DS::WriteUInt32(out, style.GetColor().ToRgba());
    DS::WriteUInt32(out, style.GetLineColor().ToRgba());
    DS::WriteDouble(out, style.GetLineWidth());
    DS::WriteDouble(out, style.GetTransparency());
}

OwnerPtr<IGraphicsStyleData> GraphicsCodec::ReadStyleData(QDataStream& in)
{
    std::uint32_t color = 0, lineColor = 0;
    double width = 0, transparency = 0;
    // || evaluates left to right and stops at the first failure, so the calls consume the stream
    // in the order it was written; reordering them would change the format.
    if (!DS::ReadUInt32(in, color) || !DS::ReadUInt32(in, lineColor) || !DS::ReadDouble(in, width)
        || !DS::ReadDouble(in, transparency))
        return nullptr;
    auto style = IGraphicsStyleData::Create();
    style->SetColor(Color::FromRgba(color));
    style->SetLineColor(Color::FromRgba(lineColor));
    // Values that arrive intact can still be out of range: a transparency of 1.5 is refused by its
    // setter, and the style is dropped.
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

// Reads name, colour, texture, transparency and shininess in the order WriteMaterialData sends
// them. The material is created only after all five have arrived.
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
    // Both fractions must lie from 0 to 1, NaN being refused too; otherwise the caller gets null,
    // not a partly set material.
    if (!material->SetTransparency(transparency) || !material->SetShininess(shininess))
        return nullptr;
    return material;
}

} // namespace qolt
