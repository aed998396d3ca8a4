// The pieces of element state the element kinds share, and their CBOR forms.
#include "ElementState.h"

#include "qolt/Box3d.h"
#include "qolt/GraphicsCodec.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"

#include "core/CborScan.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qolt::model_detail {

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Turns shape trees, id lists and driven dimensions into CBOR and back. Shapes have two routes: on
// little-endian machines WriteShape streams the nodes directly and ReadShapeBytes parses that same
// layout, while SaveShape and other machines go through GraphicsCodec. LoadShape tries the direct
// parser first and turns to the codec when it answers null. A change to a node's keys or their
// order therefore has to be made in the writer, the parser and the codec together. The loaders
// report bad input through the CborReader they are given.
void WriteNumbers(CborWriter& out, const double* values, int count)
{
    out.Array(quint64(count));
    for (int i = 0; i < count; ++i)
        out.Double(values[i]);
}

// The arrays are little-endian in files, as they are in memory here.
template <typename T>
void WriteArray(CborWriter& out, const std::vector<T>& values)
{
    // The length is in bytes, not elements: nine floats make a string of 36 bytes.
    out.Bytes(values.data(), qint64(values.size() * sizeof(T)));
}

// Declared ahead because WriteChildren and WriteNode call each other.
void WriteNode(CborWriter& out, const IGraphicsNode& node);

void WriteChildren(CborWriter& out, const IGraphicsGroupBase& group)
{
    const int count = group.GetChildCount();
    int present = 0;
    // The array's length is written before its items, so null children are counted out first: five
    // slots with one empty announce 4.
    for (int i = 0; i < count; ++i)
        present += group.GetChild(i) ? 1 : 0;
    out.Array(quint64(present));
    for (int i = 0; i < count; ++i) {
        if (const IGraphicsNode* child = group.GetChild(i))
            WriteNode(out, *child);
    }
}

// GraphicsCodec::NodeToCbor's map, its pairs in the same order.
void WriteNode(CborWriter& out, const IGraphicsNode& node)
{
    const int start = out.BeginMap();
    // Starts at 1 for the type, which every node has. Each key written below must be added, since
    // EndMap gets this total: a mesh with a style makes 1 + 1 + 3 = 5.
    int pairs = 1;
    out.Key("type");
    out.Int(qint64(node.GetType()));
    // An invalid id is left out altogether, and the parser treats the missing key as a default id.
    if (node.GetGraphicsStyleId().IsValid()) {
        out.Key("style");
        out.Id(node.GetGraphicsStyleId());
        ++pairs;
    }
    if (node.GetGraphicsMaterialId().IsValid()) {
        out.Key("material");
        out.Id(node.GetGraphicsMaterialId());
        ++pairs;
    }
    switch (node.GetType()) {
    case GraphicsNodeType::Group:
        out.Key("children");
        WriteChildren(out, static_cast<const IGraphicsGroupBase&>(node));
        ++pairs;
        break;
    case GraphicsNodeType::ElementShape: {
        const auto& shape = static_cast<const IGraphicsElementShape&>(node);
        out.Key("element");
        out.Id(shape.GetElementId());
        ++pairs;
        if (shape.HasStoredBox()) {
            out.Key("box");
            const Box3d box = shape.GetBox();
            // Null records a stored box that is empty, which differs from having no box key, where
            // the shape has no stored box.
            if (box.IsEmpty()) {
                out.Null();
            } else {
                const double corners[6] = {box.GetMin().X(), box.GetMin().Y(), box.GetMin().Z(),
                                           box.GetMax().X(), box.GetMax().Y(), box.GetMax().Z()};
                WriteNumbers(out, corners, 6);
            }
            ++pairs;
        }
        out.Key("children");
        WriteChildren(out, shape);
        ++pairs;
        break;
    }
    case GraphicsNodeType::Mesh: {
        const auto& mesh = static_cast<const IGraphicsMesh&>(node);
        // The precision goes ahead of the vertices because the parser must know the element width
        // before it takes their bytes.
        out.Key("precision");
        out.Int(qint64(mesh.GetVertexPrecision()));
        out.Key("vertices");
        if (mesh.GetVertexPrecision() == VertexPrecision::Float)
            WriteArray(out, mesh.GetFloatVertices());
        else
            WriteArray(out, mesh.GetDoubleVertices());
        out.Key("indices");
        WriteArray(out, mesh.GetTriangleIndices());
        pairs += 3;
        break;
    }
    case GraphicsNodeType::ElementShapeReference: {
        const auto& reference = static_cast<const IGraphicsElementShapeReference&>(node);
        out.Key("element");
        out.Id(reference.GetReferencedElementId());
        out.Key("transform");
        WriteNumbers(out, reference.GetTransform().Data(), 16);
        pairs += 2;
        break;
    }
    }
    out.EndMap(start, quint64(pairs));
}

// WriteNode's layout read back: a map of definite length whose keys are those WriteNode writes
// for the node's type, in its order, each value in the form it writes (unsigned or negative
// integers, 64-bit doubles, definite byte strings and arrays). Every check of the codec's reader
// is made here too; anything unexpected answers null, and the codec decides.
class ShapeBytes {
public:
    // Only pointers are kept, so the bytes must stay alive and unchanged until Read has returned.
    ShapeBytes(const char* data, qint64 size) : m_at(data), m_end(data + size) {}

    // The shape at the front; with `length`, the bytes after it are not its concern and length
    // says where it ended, else it must take every byte.
    OwnerPtr<IGraphicsElementShape> Read(qint64* length)
    {
        const char* const start = m_at;
        OwnerPtr<IGraphicsNode> node = Node(0);
        if (!node || (!length && m_at != m_end) || node->GetType() != GraphicsNodeType::ElementShape)
            return nullptr;
        if (length)
            *length = m_at - start;
        // The type check above is what permits this downcast; ownership passes from the node
        // pointer to the shape pointer.
        return OwnerPtr<IGraphicsElementShape>(static_cast<IGraphicsElementShape*>(node.release()));
    }

private:
    bool NextHead(cbor::Head& head)
    {
        // The position moves only past a head that is wholly there, so a truncated one leaves it
        // where it was.
        if (cbor::ReadHead(m_at, m_end - m_at, head) != cbor::Scan::Whole)
            return false;
        m_at += head.size;
        return true;
    }
    bool Integer(qint64& value)
    {
        cbor::Head head;
        // The upper limit keeps both signs within qint64: the largest value allowed for a negative
        // integer gives -1 - max, which is exactly the minimum.
        if (!NextHead(head) || (head.major != 0 && head.major != 1) || head.value > quint64(std::numeric_limits<qint64>::max()))
            return false;
        // CBOR stores a negative integer n as -1 - n, so major type 1 with value 4 is -5.
        value = head.major == 0 ? qint64(head.value) : -1 - qint64(head.value);
        return true;
    }
    bool Id(ElementId& id)
    {
        qint64 value = 0;
        if (!Integer(value))
            return false;
        id = ElementId(value);
        return true;
    }
    // A definite text or byte string: where its bytes lie.
    bool String(int major, const char*& data, qint64& size)
    {
        cbor::Head head;
        // The length is compared with the bytes left before the position moves, so a string can't
        // reach past the end.
        if (!NextHead(head) || head.major != major || head.indefinite || head.value > quint64(m_end - m_at))
            return false;
        data = m_at;
        size = qint64(head.value);
        m_at += size;
        return true;
    }
    bool Key(const char* expected)
    {
        const char* data = nullptr;
        qint64 size = 0;
        // Lengths are compared first, so memcmp stays within both strings. A mismatch still leaves
        // the position after the string read, which is why optional keys go through KeyAhead.
        return String(3, data, size) && size == qint64(std::strlen(expected)) && std::memcmp(data, expected, std::size_t(size)) == 0;
    }
    // The key at hand, without taking it.
    bool KeyAhead(const char* expected)
    {
        const char* at = m_at;
        const bool is = Key(expected);
        m_at = at;
        return is;
    }
    // `count` finite 64-bit doubles in an array of that length.
    bool Doubles(double* values, int count)
    {
        cbor::Head head;
        if (!NextHead(head) || head.major != 4 || head.indefinite || head.value != quint64(count))
            return false;
        for (int i = 0; i < count; ++i) {
            // A 64-bit double's head takes 9 bytes, one initial byte and eight of payload. Shorter
            // floats and simple values share major type 7 but not that size.
            if (!NextHead(head) || head.major != 7 || head.size != 9)
                return false;
            const quint64 bits = head.value;
            // The head's value holds the double's bit pattern, not a number to convert, so the
            // bits are copied over as they are.
            std::memcpy(&values[i], &bits, sizeof bits);
            if (!std::isfinite(values[i]))
                return false;
        }
        return true;
    }
    template <typename T>
    bool Array(std::vector<T>& values)
    {
        const char* data = nullptr;
        qint64 size = 0;
        // A string that ends partway through an element is refused: 10 bytes can't be an array of
        // 4-byte floats.
        if (!String(2, data, size) || size % qint64(sizeof(T)) != 0)
            return false;
        values.resize(std::size_t(size) / sizeof(T));
        // An empty vector's data() may be null, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (size != 0)
            std::memcpy(values.data(), data, std::size_t(size));
        return true;
    }
    template <typename T>
    static bool AllFinite(const std::vector<T>& values)
    {
        for (const T v : values) {
            if (!std::isfinite(v))
                return false;
        }
        return true;
    }

    bool Children(IGraphicsGroupBase& group, int depth)
    {
        cbor::Head head;
        // Each child takes at least one byte, so a count above the bytes left can't be met and is
        // refused before the loop.
        if (!NextHead(head) || head.major != 4 || head.indefinite || head.value > quint64(m_end - m_at))
            return false;
        // The root is at depth 0. The limit applies to the children, so an empty group at MaxDepth
        // is still accepted.
        if (head.value != 0 && depth + 1 > GraphicsCodec::MaxDepth)
            return false;
        // The count is the file's word; room for more is made as the children come.
        group.ReserveChildren(int(std::min<quint64>(head.value, 1024)));
        for (quint64 i = 0; i < head.value; ++i) {
            OwnerPtr<IGraphicsNode> child = Node(depth + 1);
            if (!child || !group.AddChild(std::move(child)))
                return false;
        }
        return true;
    }

    OwnerPtr<IGraphicsNode> Node(int depth)
    {
        cbor::Head head;
        qint64 type = 0;
        // The type must come first because it decides which keys the rest of the map may hold.
        if (!NextHead(head) || head.major != 5 || head.indefinite || !Key("type") || !Integer(type))
            return nullptr;
        quint64 pairs = 1;
        // These stay default ids when their keys are absent, and are set on the node either way.
        ElementId style, material;
        // Both keys are optional but their order is fixed: a style found after the material is not
        // recognised, and the node is refused.
        if (KeyAhead("style")) {
            if (!Key("style") || !Id(style))
                return nullptr;
            ++pairs;
        }
        if (KeyAhead("material")) {
            if (!Key("material") || !Id(material))
                return nullptr;
            ++pairs;
        }
        OwnerPtr<IGraphicsNode> node;
        if (type == qint64(GraphicsNodeType::Group))
            node = Group(depth, pairs);
        else if (type == qint64(GraphicsNodeType::ElementShape))
            node = ElementShape(depth, pairs);
        else if (type == qint64(GraphicsNodeType::Mesh))
            node = Mesh(pairs);
        else if (type == qint64(GraphicsNodeType::ElementShapeReference))
            node = Reference(pairs);
        // An unknown type leaves the node null. Comparing the counts catches pairs the parser did
        // not read: a mesh with a material tallies 5, so a head announcing 6 is refused.
        if (!node || head.value != pairs)
            return nullptr;
        node->SetGraphicsStyleId(style);
        node->SetGraphicsMaterialId(material);
        return node;
    }

    // The rest of a node of each type; pairs counts the map's pairs read.
    OwnerPtr<IGraphicsNode> Group(int depth, quint64& pairs)
    {
        auto group = IGraphicsNodeGroup::Create();
        if (!Key("children") || !Children(*group, depth))
            return nullptr;
        pairs += 1;
        return group;
    }

    OwnerPtr<IGraphicsNode> ElementShape(int depth, quint64& pairs)
    {
        ElementId element;
        if (!Key("element") || !Id(element))
            return nullptr;
        auto shape = IGraphicsElementShape::Create(element);
        // Counts element and children together; if the children then fail, the whole node is
        // dropped and the tally no longer matters.
        pairs += 2;
        if (KeyAhead("box")) {
            if (!Key("box"))
                return nullptr;
            double v[6];
            // 0xf6 is CBOR's one-byte null, here a stored box that is empty.
            if (m_at < m_end && static_cast<unsigned char>(*m_at) == 0xf6) {
                ++m_at;
                shape->SetBox(Box3d());
            } else if (Doubles(v, 6) && v[0] <= v[3] && v[1] <= v[4] && v[2] <= v[5]) {
                shape->SetBox(Box3d(Vector3d(v[0], v[1], v[2]), Vector3d(v[3], v[4], v[5])));
            } else {
                return nullptr;
            }
            ++pairs;
        }
        if (!Key("children") || !Children(*shape, depth))
            return nullptr;
        return shape;
    }

    OwnerPtr<IGraphicsNode> Mesh(quint64& pairs)
    {
        qint64 precision = 0;
        if (!Key("precision") || !Integer(precision) || !Key("vertices"))
            return nullptr;
        auto mesh = IGraphicsMesh::Create();
        if (precision == qint64(VertexPrecision::Float)) {
            std::vector<float> xyz;
            if (!Array(xyz) || !AllFinite(xyz) || !mesh->SetVertices(std::move(xyz)))
                return nullptr;
        } else if (precision == qint64(VertexPrecision::Double)) {
            std::vector<double> xyz;
            if (!Array(xyz) || !AllFinite(xyz) || !mesh->SetVertices(std::move(xyz)))
                return nullptr;
        } else {
            return nullptr;
        }
        std::vector<std::uint32_t> indices;
        // IsValid comes last, when both vertices and indices are in place and can be judged
        // together.
        if (!Key("indices") || !Array(indices) || !mesh->SetTriangleIndices(std::move(indices)) || !mesh->IsValid())
            return nullptr;
        pairs += 3;
        return mesh;
    }

    OwnerPtr<IGraphicsNode> Reference(quint64& pairs)
    {
        ElementId referenced;
        double v[16];
        // The sixteen numbers are taken in the order of the matrix's Data(), the order WriteNode
        // puts them out.
        if (!Key("element") || !Id(referenced) || !Key("transform") || !Doubles(v, 16))
            return nullptr;
        pairs += 2;
        return IGraphicsElementShapeReference::Create(referenced, Matrix4d(v));
    }

    // The next unread byte; it moves forward as items are taken, and only KeyAhead sets it back.
    const char* m_at;
    const char* m_end;
};
#endif

} // namespace

DocumentImpl* Impl(const IDocument* document)
{
    // Answers null for a document of another class as well as for a null pointer. The const of the
    // argument is dropped, so callers holding a const document get a changeable one.
    return const_cast<DocumentImpl*>(dynamic_cast<const DocumentImpl*>(document));
}

void SaveShape(QCborMap& map, const char* key, const IGraphicsElementShape* shape)
{
    // Without a shape the key is left out, which LoadShape reads back as null without a failure.
    if (shape)
        map.insert(QLatin1String(key), GraphicsCodec::ElementShapeToCbor(*shape));
}

int WriteShape(CborWriter& out, const char* key, const IGraphicsElementShape* shape)
{
    // The answer is the number of pairs written, 0 or 1, for a WriteState to add to its own count.
    if (!shape)
        return 0;
    out.Key(key);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    WriteNode(out, *shape);
#else
    out.Value(GraphicsCodec::ElementShapeToCbor(*shape));
#endif
    return 1;
}

OwnerPtr<IGraphicsElementShape> ReadShapeBytes(const char* data, qint64 size, qint64* length)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return ShapeBytes(data, size).Read(length);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
    Q_UNUSED(length);
    // Null is how this function says the direct route is not available, which sends LoadShape to
    // the codec.
    return nullptr;
#endif
}

OwnerPtr<IGraphicsElementShape> LoadShape(CborReader& reader, const char* key)
{
    // Null has two meanings for the caller: no shape was saved if the reader is still Ok, a
    // failure if it is not.
    if (!reader.Ok() || !reader.Has(key))
        return nullptr;
    const char* data = nullptr;
    qint64 size = 0;
    qint64 length = 0;
    if (reader.EncodedField(key, data, size)) {
        // The length is asked for because the bytes may run on past this field; FieldTaken then
        // tells the reader where it ended. A null result is no failure yet, as the codec below
        // still gets its turn.
        if (OwnerPtr<IGraphicsElementShape> shape = ReadShapeBytes(data, size, &length)) {
            reader.FieldTaken(key, length);
            return shape;
        }
    }
    const QCborValue value = reader.Peek(key);
    if (!reader.Ok())
        return nullptr;
    std::wstring error;
    OwnerPtr<IGraphicsElementShape> shape = GraphicsCodec::ElementShapeFromCbor(value, &error);
    // Only the codec's refusal fails the reader, because it is the one that comes with a reason.
    if (!shape)
        reader.Fail(QStringLiteral("形体无效：%1").arg(Q(error)));
    return shape;
}

QCborArray IdsToCbor(const std::vector<ElementId>& ids)
{
    QCborArray a;
    for (const ElementId& id : ids)
        a.append(qint64(id.AsInt64()));
    return a;
}

std::vector<ElementId> IdsFromCbor(CborReader& reader, const QCborArray& array)
{
    std::vector<ElementId> ids;
    for (const QCborValue& v : array) {
        if (!v.isInteger()) {
            reader.Fail(QStringLiteral("编号列表里有非整数"));
            // One non-integer discards the ids already gathered, so a caller never gets a partial
            // list.
            return {};
        }
        ids.emplace_back(v.toInteger());
    }
    return ids;
}

void SaveDrivenDimensions(QCborMap& map, const char* key, const std::vector<FamilyDrivenDimension>& dimensions)
{
    // An empty list writes no key at all, so an element without driven dimensions adds nothing to
    // its map.
    if (dimensions.empty())
        return;
    QCborArray a;
    for (const FamilyDrivenDimension& d : dimensions) {
        QCborMap e;
        e.insert(QLatin1String("parameter"), ToCbor(d.parameter));
        e.insert(QLatin1String("axis"), d.axis);
        // The node is left out when the whole shape is driven, and loading puts -1 in its place.
        if (d.node >= 0)
            e.insert(QLatin1String("node"), d.node);
        a.append(e);
    }
    map.insert(QLatin1String(key), a);
}

std::vector<FamilyDrivenDimension> LoadDrivenDimensions(CborReader& reader, const char* key)
{
    std::vector<FamilyDrivenDimension> dimensions;
    for (const QCborValue& v : reader.ArrayOr(key)) {
        if (!reader.Ok())
            break;
        // Each entry has a reader of its own, whose error is handed to the outer reader below. A
        // value that is not a map becomes an empty one.
        CborReader e(v.toMap(), QStringLiteral("尺寸驱动"));
        FamilyDrivenDimension d;
        d.parameter = e.Uid("parameter");
        const qint64 axis = e.Int("axis");
        const qint64 node = e.IntOr("node", -1);
        // The e.Ok() guards on these checks keep the first error from being replaced by a later
        // one.
        if (e.Ok() && !d.parameter.IsValid())
            e.Fail(QStringLiteral("没有参数标识"));
        // The range is tested on the 64-bit value, before narrowing: 4294967296 cut down to int
        // would typically turn into 0 and pass for the x axis.
        if (e.Ok() && (axis < 0 || axis > 2))
            e.Fail(QStringLiteral("坐标轴%1未知").arg(axis));
        // -1 is allowed as the whole shape, and the upper limit of 1073741824 fits an int, so the
        // cast below loses nothing.
        if (e.Ok() && (node < -1 || node > 1 << 30))
            e.Fail(QStringLiteral("节点%1无效").arg(node));
        if (!e.Ok()) {
            reader.Fail(e.Error());
            return {};
        }
        d.axis = int(axis);
        d.node = int(node);
        dimensions.push_back(std::move(d));
    }
    return dimensions;
}

} // namespace qolt::model_detail
