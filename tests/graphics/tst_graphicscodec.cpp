#include "graphics/GraphicsCodecChecks.h"

#include "qolt/DataStreamUtils.h"
#include "qolt/GraphicsCodec.h"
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
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

using namespace qolt;

namespace {

OwnerPtr<IGraphicsElementShape> SampleShape()
{
    auto shape = IGraphicsElementShape::Create(ElementId(41));
    shape->SetGraphicsStyleId(ElementId(3));
    shape->SetBox(Box3d({-1, -2, -3}, {4, 5, 6}));
    auto floats = IGraphicsMesh::Create();
    floats->SetVertices(std::vector<float>{0, 0, 0, 1.5f, 0, 0, 0, 2.25f, 0, 1, 1, 1});
    floats->SetTriangleIndices({0, 1, 2, 1, 3, 2});
    floats->SetGraphicsMaterialId(ElementId(9));
    shape->AddChild(std::move(floats));
    auto group = IGraphicsNodeGroup::Create();
    group->SetGraphicsMaterialId(ElementId(10));
    auto doubles = IGraphicsMesh::Create();
    doubles->SetVertices(std::vector<double>{0.1, 0.2, 0.3, 1e10, -1e-10, 7, 3, 3, 3});
    doubles->SetTriangleIndices({2, 1, 0});
    group->AddChild(std::move(doubles));
    group->AddChild(IGraphicsElementShapeReference::Create(
        ElementId(77), Matrix4d::MakeTranslate({1, 2, 3}) * Matrix4d::MakeRotateZ(0.3)));
    group->AddChild(IGraphicsNodeGroup::Create());
    shape->AddChild(std::move(group));
    return shape;
}

QByteArray StreamBytes(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    write(out);
    return bytes;
}

QByteArray Encode(const IGraphicsNode& node)
{
    return StreamBytes([&](QDataStream& out) { GraphicsCodec::WriteNode(out, node); });
}

OwnerPtr<IGraphicsNode> Decode(const QByteArray& bytes, std::wstring* error = nullptr)
{
    QDataStream in(bytes);
    return GraphicsCodec::ReadNode(in, error);
}

void NodeHeader(QDataStream& out, GraphicsNodeType type)
{
    out << qint32(type) << qint64(-1) << qint64(-1);
}

void MeshBody(QDataStream& out, qint32 precision, const std::vector<float>& v, const std::vector<quint32>& idx)
{
    out << precision << quint32(v.size());
    out.writeRawData(reinterpret_cast<const char*>(v.data()), int(v.size() * sizeof(float)));
    out << quint32(idx.size());
    out.writeRawData(reinterpret_cast<const char*>(idx.data()), int(idx.size() * sizeof(quint32)));
}

void NestedGroups(QDataStream& out, int levels)
{
    for (int i = 0; i < levels; ++i) {
        NodeHeader(out, GraphicsNodeType::Group);
        out << quint32(1);
    }
    NodeHeader(out, GraphicsNodeType::Group);
    out << quint32(0);
}


// A device that is not a buffer and says it is sequential, as a socket does: readers cannot take
// the bytes where they lie.
class TrickleDevice : public QIODevice {
public:
    explicit TrickleDevice(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_bytes.size() - m_pos);
        std::memcpy(data, m_bytes.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_pos = 0;
};

// A mesh whose arrays span many reads: 5000 vertices, 3000 triangles.
OwnerPtr<IGraphicsMesh> LargeMesh(bool doublePrecision)
{
    std::vector<double> d;
    std::vector<float> f;
    for (int i = 0; i < 5000 * 3; ++i) {
        d.push_back(i * 0.25 - 100.0 + 1e-7 * (i % 3));
        f.push_back(float(d.back()));
    }
    std::vector<std::uint32_t> idx;
    for (std::uint32_t i = 0; i < 3000 * 3; ++i)
        idx.push_back((i * 7919u) % 5000u);
    auto mesh = IGraphicsMesh::Create();
    if (doublePrecision)
        mesh->SetVertices(std::move(d));
    else
        mesh->SetVertices(std::move(f));
    mesh->SetTriangleIndices(std::move(idx));
    mesh->SetGraphicsStyleId(ElementId(5));
    return mesh;
}

} // namespace

TEST(GraphicsCodec, BothFormsKeepEveryField)
{
    const auto shape = SampleShape();
    const QByteArray bytes = Encode(*shape);

    std::wstring error;
    OwnerPtr<IGraphicsNode> fromStream = Decode(bytes, &error);
    ASSERT_TRUE(fromStream) << QString::fromStdWString(error).toStdString();
    OwnerPtr<IGraphicsNode> fromCbor = GraphicsCodec::NodeFromCbor(
        QCborValue::fromCbor(GraphicsCodec::NodeToCbor(*shape).toCbor()), &error);
    ASSERT_TRUE(fromCbor) << QString::fromStdWString(error).toStdString();

    // Both forms decode to the same tree, and re-encoding that tree gives the same bytes.
    EXPECT_EQ(Encode(*fromStream), bytes);
    EXPECT_EQ(Encode(*fromCbor), bytes);

    const auto* s = dynamic_cast<const IGraphicsElementShape*>(fromCbor.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetElementId(), ElementId(41));
    EXPECT_TRUE(s->HasStoredBox());
    EXPECT_EQ(s->GetBox(), Box3d({-1, -2, -3}, {4, 5, 6}));
    EXPECT_EQ(s->GetReferencedElementIds(),
              (std::vector<ElementId>{ElementId(3), ElementId(9), ElementId(10), ElementId(77)}));
    const auto* floats = dynamic_cast<const IGraphicsMesh*>(s->GetChild(0));
    ASSERT_TRUE(floats);
    EXPECT_EQ(floats->GetVertexPrecision(), VertexPrecision::Float);
    EXPECT_EQ(floats->GetFloatVertices(), (std::vector<float>{0, 0, 0, 1.5f, 0, 0, 0, 2.25f, 0, 1, 1, 1}));
    EXPECT_EQ(floats->GetTriangleIndices(), (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2}));
    const auto* group = dynamic_cast<const IGraphicsGroupBase*>(s->GetChild(1));
    const auto* doubles = dynamic_cast<const IGraphicsMesh*>(group->GetChild(0));
    EXPECT_EQ(doubles->GetDoubleVertices(), (std::vector<double>{0.1, 0.2, 0.3, 1e10, -1e-10, 7, 3, 3, 3}));
    const auto* ref = dynamic_cast<const IGraphicsElementShapeReference*>(group->GetChild(1));
    EXPECT_EQ(ref->GetTransform(), Matrix4d::MakeTranslate({1, 2, 3}) * Matrix4d::MakeRotateZ(0.3));
}

TEST(GraphicsCodec, ValueTypesRoundTripInBothForms)
{
    const Matrix4d m = Matrix4d::MakeRotateZ(1.25) * Matrix4d::MakeTranslate({-4, 0.5, 8});
    const Box3d boxes[] = {Box3d(), Box3d({1, 2, 3}, {4, 5, 6})};
    auto plane = IPlane::Create({1, 2, 3}, {0, 1, 1});
    auto style = IGraphicsStyleData::Create();
    style->SetColor({1, 2, 3, 4});
    style->SetLineColor({250, 251, 252, 253});
    style->SetLineWidth(3.5);
    style->SetTransparency(0.25);
    auto material = IGraphicsMaterialData::Create();
    material->SetName(L"玻璃 glass");
    material->SetColor({9, 8, 7, 6});
    material->SetTextureName(L"tex/玻璃");
    material->SetTransparency(0.75);
    material->SetShininess(0.5);

    {
        const QByteArray bytes = StreamBytes([&](QDataStream& out) {
            GraphicsCodec::WriteMatrix(out, m);
            for (const Box3d& b : boxes)
                GraphicsCodec::WriteBox(out, b);
            GraphicsCodec::WritePlane(out, *plane);
            GraphicsCodec::WriteStyleData(out, *style);
            GraphicsCodec::WriteMaterialData(out, *material);
        });
        QDataStream in(bytes);
        Matrix4d m2;
        ASSERT_TRUE(GraphicsCodec::ReadMatrix(in, m2));
        EXPECT_EQ(m2, m);
        for (const Box3d& b : boxes) {
            Box3d b2({7, 7, 7}, {8, 8, 8});
            ASSERT_TRUE(GraphicsCodec::ReadBox(in, b2));
            EXPECT_EQ(b2, b);
        }
        auto p2 = GraphicsCodec::ReadPlane(in);
        ASSERT_TRUE(p2);
        EXPECT_TRUE(p2->IsEqual(*plane));
        auto s2 = GraphicsCodec::ReadStyleData(in);
        ASSERT_TRUE(s2);
        EXPECT_TRUE(s2->IsEqual(*style));
        auto mat2 = GraphicsCodec::ReadMaterialData(in);
        ASSERT_TRUE(mat2);
        EXPECT_TRUE(mat2->IsEqual(*material));
        EXPECT_TRUE(in.atEnd());
    }
    {
        auto viaCbor = [](QCborValue v) { return QCborValue::fromCbor(v.toCbor()); };
        Matrix4d m2;
        ASSERT_TRUE(GraphicsCodec::MatrixFromCbor(viaCbor(GraphicsCodec::MatrixToCbor(m)), m2));
        EXPECT_EQ(m2, m);
        for (const Box3d& b : boxes) {
            Box3d b2({7, 7, 7}, {8, 8, 8});
            ASSERT_TRUE(GraphicsCodec::BoxFromCbor(viaCbor(GraphicsCodec::BoxToCbor(b)), b2));
            EXPECT_EQ(b2, b);
        }
        auto p2 = GraphicsCodec::PlaneFromCbor(viaCbor(GraphicsCodec::PlaneToCbor(*plane)));
        ASSERT_TRUE(p2);
        EXPECT_TRUE(p2->IsEqual(*plane));
        auto s2 = GraphicsCodec::StyleDataFromCbor(viaCbor(GraphicsCodec::StyleDataToCbor(*style)));
        ASSERT_TRUE(s2);
        EXPECT_TRUE(s2->IsEqual(*style));
        auto mat2 = GraphicsCodec::MaterialDataFromCbor(viaCbor(GraphicsCodec::MaterialDataToCbor(*material)));
        ASSERT_TRUE(mat2);
        EXPECT_TRUE(mat2->IsEqual(*material));
    }
}

TEST(GraphicsCodec, EveryTruncationIsRefused)
{
    const QByteArray bytes = Encode(*SampleShape());
    for (int n = 0; n < bytes.size(); ++n) {
        std::wstring error;
        EXPECT_FALSE(Decode(bytes.left(n), &error)) << "prefix " << n;
        EXPECT_FALSE(error.empty()) << "prefix " << n;
    }
}

TEST(GraphicsCodec, HostileStreamsAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row { const char* name; std::function<void(QDataStream&)> write; };
    const Row rows[] = {
        {"unknown node type", [](QDataStream& out) { out << qint32(9) << qint64(-1) << qint64(-1) << quint32(0); }},
        {"child count beyond the data",
         [](QDataStream& out) { NodeHeader(out, GraphicsNodeType::Group); out << quint32(0xFFFFFFFF); }},
        {"vertex count beyond the data",
         [](QDataStream& out) { NodeHeader(out, GraphicsNodeType::Mesh); out << qint32(1) << quint32(0x7FFFFFFF); }},
        {"index count beyond the data",
         [](QDataStream& out) {
             NodeHeader(out, GraphicsNodeType::Mesh);
             const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
             out << qint32(1) << quint32(9);
             out.writeRawData(reinterpret_cast<const char*>(v), sizeof v);
             out << quint32(0x40000000);
         }},
        {"index names no vertex",
         [](QDataStream& out) { NodeHeader(out, GraphicsNodeType::Mesh); MeshBody(out, 1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3}); }},
        {"vertex is not a number",
         [nan](QDataStream& out) { NodeHeader(out, GraphicsNodeType::Mesh); MeshBody(out, 1, {0, 0, 0, 1, nan, 0, 0, 1, 0}, {0, 1, 2}); }},
        {"partial vertex",
         [](QDataStream& out) { NodeHeader(out, GraphicsNodeType::Mesh); MeshBody(out, 1, {0, 0, 0, 1}, {}); }},
        {"partial triangle",
         [](QDataStream& out) { NodeHeader(out, GraphicsNodeType::Mesh); MeshBody(out, 1, {0, 0, 0}, {0, 0}); }},
        {"unknown precision",
         [](QDataStream& out) { NodeHeader(out, GraphicsNodeType::Mesh); MeshBody(out, 3, {0, 0, 0}, {}); }},
        {"element shape as a child",
         [](QDataStream& out) {
             NodeHeader(out, GraphicsNodeType::Group);
             out << quint32(1);
             NodeHeader(out, GraphicsNodeType::ElementShape);
             out << qint64(1) << quint8(0) << quint32(0);
         }},
        {"box flag is not a bool",
         [](QDataStream& out) { NodeHeader(out, GraphicsNodeType::ElementShape); out << qint64(1) << quint8(2) << quint32(0); }},
        {"box corners inverted",
         [](QDataStream& out) {
             NodeHeader(out, GraphicsNodeType::ElementShape);
             out << qint64(1) << quint8(1);
             DataStreamUtils::WriteBool(out, false);
             for (double d : {5.0, 0.0, 0.0, 1.0, 1.0, 1.0})
                 DataStreamUtils::WriteDouble(out, d);
             out << quint32(0);
         }},
        {"reference transform not finite",
         [](QDataStream& out) {
             NodeHeader(out, GraphicsNodeType::ElementShapeReference);
             out << qint64(5);
             for (int i = 0; i < 16; ++i)
                 DataStreamUtils::WriteDouble(out, i == 3 ? std::numeric_limits<double>::infinity() : 1.0);
         }},
        {"nested one level too deep", [](QDataStream& out) { NestedGroups(out, GraphicsCodec::MaxDepth + 1); }},
    };
    for (const Row& row : rows) {
        std::wstring error;
        EXPECT_FALSE(Decode(StreamBytes(row.write), &error)) << row.name;
        EXPECT_FALSE(error.empty()) << row.name;
    }
    // The deepest accepted tree still decodes.
    EXPECT_TRUE(Decode(StreamBytes([](QDataStream& out) { NestedGroups(out, GraphicsCodec::MaxDepth); })));
}

// Readers take large arrays where the bytes lie when they can (a buffer, at any alignment) and read
// them through the device otherwise; every way gives the same mesh and refuses the same damage.
TEST(GraphicsCodec, MeshArraysReadAlikeFromEveryDevice)
{
    for (const bool doublePrecision : {false, true}) {
        const OwnerPtr<IGraphicsMesh> mesh = LargeMesh(doublePrecision);
        const QByteArray bytes = Encode(*mesh);
        struct Way { const char* name; std::function<OwnerPtr<IGraphicsNode>(const QByteArray&, std::wstring*)> read; };
        const Way ways[] = {
            {"buffer", [](const QByteArray& b, std::wstring* e) { return Decode(b, e); }},
            {"buffer at an odd offset",
             [](const QByteArray& b, std::wstring* e) {
                 QByteArray shifted = QByteArray(1, 'x') + b;
                 QBuffer buffer(&shifted);
                 buffer.open(QIODevice::ReadOnly);
                 QDataStream in(&buffer);
                 quint8 skip = 0;
                 in >> skip;
                 return GraphicsCodec::ReadNode(in, e);
             }},
            {"sequential device",
             [](const QByteArray& b, std::wstring* e) {
                 TrickleDevice device(b);
                 QDataStream in(&device);
                 return GraphicsCodec::ReadNode(in, e);
             }},
            {"file",
             [](const QByteArray& b, std::wstring* e) {
                 QTemporaryFile file;
                 if (!file.open() || file.write(b) != b.size() || !file.seek(0))
                     return OwnerPtr<IGraphicsNode>();
                 QDataStream in(&file);
                 return GraphicsCodec::ReadNode(in, e);
             }},
        };
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + (doublePrecision ? ", double" : ", float"));
            std::wstring error;
            const OwnerPtr<IGraphicsNode> node = way.read(bytes, &error);
            const auto* read = dynamic_cast<const IGraphicsMesh*>(node.get());
            ASSERT_NE(read, nullptr) << QString::fromStdWString(error).toStdString();
            EXPECT_EQ(read->GetVertexPrecision(), mesh->GetVertexPrecision());
            EXPECT_EQ(read->GetFloatVertices(), mesh->GetFloatVertices());
            EXPECT_EQ(read->GetDoubleVertices(), mesh->GetDoubleVertices());
            EXPECT_EQ(read->GetTriangleIndices(), mesh->GetTriangleIndices());
            EXPECT_EQ(read->GetBox(), mesh->GetBox());
            EXPECT_EQ(read->GetGraphicsStyleId(), ElementId(5));
            // Cut inside the vertex array, inside the index array, and before the last byte.
            for (const int keep : {100, bytes.size() - 4 * 3000, bytes.size() - 1}) {
                error.clear();
                EXPECT_FALSE(way.read(bytes.left(keep), &error)) << "prefix " << keep;
                EXPECT_FALSE(error.empty()) << "prefix " << keep;
            }
        }
    }
}

// The coordinates and indices are checked in pieces as they are read: damage is found in any
// piece and at any place in it, the last, shorter piece included, whichever way the bytes come.
TEST(GraphicsCodec, DamageAnywhereInALargeMeshIsRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One vertex fewer than LargeMesh's, so that the last piece does not end on a whole run of
    // four vertices.
    const std::size_t values = 4999 * 3;
    struct Damage { const char* name; std::size_t at; double value; bool index; const wchar_t* error; };
    const Damage damages[] = {
        {"NaN first", 0, nan, false, L"mesh vertex coordinate is not a finite number"},
        {"infinity in a later piece", 4000, inf, false, L"mesh vertex coordinate is not a finite number"},
        {"minus infinity in the last piece", values - 1, -inf, false, L"mesh vertex coordinate is not a finite number"},
        {"index beyond in a later piece", 4000, 4999, true, L"mesh triangle index names no vertex"},
        {"index beyond last", 3000 * 3 - 1, 1u << 31, true, L"mesh triangle index names no vertex"},
    };
    for (const bool doublePrecision : {false, true}) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(d.name) + (doublePrecision ? ", double" : ", float"));
            const OwnerPtr<IGraphicsMesh> good = LargeMesh(doublePrecision);
            auto bad = IGraphicsMesh::Create();
            std::vector<std::uint32_t> indices = good->GetTriangleIndices();
            for (std::uint32_t& i : indices)
                i %= 4999;
            std::vector<double> xyzD = good->GetDoubleVertices();
            std::vector<float> xyzF = good->GetFloatVertices();
            xyzD.resize(doublePrecision ? values : 0);
            xyzF.resize(doublePrecision ? 0 : values);
            if (d.index)
                indices[d.at] = std::uint32_t(d.value);
            else if (doublePrecision)
                xyzD[d.at] = d.value;
            else
                xyzF[d.at] = float(d.value);
            if (doublePrecision)
                bad->SetVertices(std::move(xyzD));
            else
                bad->SetVertices(std::move(xyzF));
            bad->SetTriangleIndices(std::move(indices));
            const QByteArray bytes = Encode(*bad);

            std::wstring error;
            EXPECT_FALSE(Decode(bytes, &error));
            EXPECT_EQ(error, d.error);
            TrickleDevice device(bytes);
            QDataStream in(&device);
            error.clear();
            EXPECT_FALSE(GraphicsCodec::ReadNode(in, &error));
            EXPECT_EQ(error, d.error);
        }
    }
}

TEST(GraphicsCodec, FailedValueReadsLeaveTheTargetAlone)
{
    const QByteArray shortMatrix = StreamBytes([](QDataStream& out) { DataStreamUtils::WriteDouble(out, 2.0); });
    QDataStream in(shortMatrix);
    Matrix4d m = Matrix4d::MakeTranslate({1, 2, 3});
    EXPECT_FALSE(GraphicsCodec::ReadMatrix(in, m));
    EXPECT_EQ(m, Matrix4d::MakeTranslate({1, 2, 3}));

    const QByteArray zeroNormal = StreamBytes([](QDataStream& out) {
        for (int i = 0; i < 6; ++i)
            DataStreamUtils::WriteDouble(out, 0.0);
    });
    QDataStream in2(zeroNormal);
    EXPECT_FALSE(GraphicsCodec::ReadPlane(in2));

    const QByteArray badStyle = StreamBytes([](QDataStream& out) {
        out << quint32(0) << quint32(0);
        DataStreamUtils::WriteDouble(out, 1.0);
        DataStreamUtils::WriteDouble(out, 7.0); // transparency beyond 1
    });
    QDataStream in3(badStyle);
    EXPECT_FALSE(GraphicsCodec::ReadStyleData(in3));
}

TEST(GraphicsCodec, CorruptCborIsRefused)
{
    const QCborMap good = GraphicsCodec::NodeToCbor(*SampleShape()).toMap();
    ASSERT_TRUE(GraphicsCodec::ElementShapeFromCbor(good));
    auto mesh = [&] { return good.value(QStringLiteral("children")).toArray().at(0).toMap(); };
    auto withChild = [&](const QCborMap& child) {
        QCborMap m = good;
        m.insert(QStringLiteral("children"), QCborArray{child});
        return QCborValue(m);
    };
    auto changed = [](QCborMap m, const QString& key, const QCborValue& v) {
        if (v.isUndefined())
            m.remove(key);
        else
            m.insert(key, v);
        return m;
    };
    QCborValue deep = GraphicsCodec::NodeToCbor(*IGraphicsNodeGroup::Create());
    for (int i = 0; i < GraphicsCodec::MaxDepth + 1; ++i)
        deep = QCborMap{{QStringLiteral("type"), 1}, {QStringLiteral("children"), QCborArray{deep}}};

    struct Row { const char* name; QCborValue value; };
    const Row rows[] = {
        {"not a map", QCborArray{1, 2}},
        {"no type", changed(good, QStringLiteral("type"), QCborValue())},
        {"unknown type", changed(good, QStringLiteral("type"), 12)},
        {"element id not an integer", changed(good, QStringLiteral("element"), QStringLiteral("41"))},
        {"children not an array", changed(good, QStringLiteral("children"), 3)},
        {"box of five numbers", changed(good, QStringLiteral("box"), QCborArray{1, 2, 3, 4, 5})},
        {"vertices not bytes", withChild(changed(mesh(), QStringLiteral("vertices"), QCborArray{0, 0, 0}))},
        {"vertex bytes not whole floats", withChild(changed(mesh(), QStringLiteral("vertices"), QByteArray(10, '\0')))},
        {"index names no vertex",
         withChild(changed(mesh(), QStringLiteral("indices"), QByteArray("\x05\0\0\0\0\0\0\0\0\0\0\0", 12)))},
        {"unknown precision", withChild(changed(mesh(), QStringLiteral("precision"), 4))},
        {"shape as a child", withChild(good)},
        {"nested too deep", deep},
    };
    for (const Row& row : rows) {
        std::wstring error;
        EXPECT_FALSE(GraphicsCodec::ElementShapeFromCbor(row.value, &error)) << row.name;
        EXPECT_FALSE(error.empty()) << row.name;
    }
    // A node that is fine but not a shape is refused where a shape is wanted.
    EXPECT_FALSE(GraphicsCodec::ElementShapeFromCbor(mesh()));
    EXPECT_TRUE(GraphicsCodec::NodeFromCbor(mesh()));
    EXPECT_FALSE(GraphicsCodec::StyleDataFromCbor(QCborMap{{QStringLiteral("color"), -1}}));
    EXPECT_FALSE(GraphicsCodec::PlaneFromCbor(QCborMap{{QStringLiteral("origin"), QCborArray{0, 0, 0}},
                                                       {QStringLiteral("normal"), QCborArray{0, 0, 0}}}));
}

// The reader takes the vector loops where the processor has them, and the plain ones when the
// environment asks for them (the suite runs these tests both ways).
TEST(GraphicsDecodeKernels, PlainLoopsAreTakenWhenAskedFor)
{
    using graphics_detail::KernelPath;
    const bool plainAsked = qEnvironmentVariableIntValue("CORVID_PLAIN_LOOPS") == 1;
    EXPECT_EQ(graphics_detail::FastestKernelPath() == KernelPath::Avx2,
              !plainAsked && graphics_detail::CanRun(KernelPath::Avx2));
}

// The vector loops of the stream reader against the plain ones, bit for bit: the copied values,
// every lane of the coordinate state and the largest index, at sizes around the vector widths,
// from a source at an odd address, and with the state a first piece left behind.
TEST(GraphicsDecodeKernels, VectorPathsGiveThePlainPathsBits)
{
    using graphics_detail::KernelPath;
    if (!graphics_detail::CanRun(KernelPath::Avx2))
        GTEST_SKIP() << "this processor has no vector path";
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values that order and sum differently with the wrong rule: signed zeros, NaN, infinities,
    // subnormals.
    const double odd[] = {-0.0, 0.0, nan, inf, -inf, 5e-324, -5e-324, 1e308, -1e308, 3.5, -2.25};
    const std::size_t sizes[] = {0, 1, 7, 8, 9, 11, 12, 13, 15, 16, 17, 23, 24, 25, 31, 33, 47, 3072, 3072 + 5};
    const std::uint32_t nearTop[] = {0xffffffffu, 0xfffffffeu, 0x80000000u, 0x7fffffffu, 0x80000001u};
    enum class Where { First, Middle, Last };

    for (const std::size_t n : sizes) {
        for (const Where where : {Where::First, Where::Middle, Where::Last}) {
            const std::size_t at = n == 0 ? 0 : where == Where::First ? 0 : where == Where::Middle ? n / 2 : n - 1;
            for (const std::size_t first : {std::size_t(0), std::size_t(12)}) {
                SCOPED_TRACE("size " + std::to_string(n) + ", at " + std::to_string(at) + ", after " +
                             std::to_string(first));
                // Indices: small values, one from near the top at `at`.
                for (const std::uint32_t top : nearTop) {
                    std::vector<std::uint32_t> values(first + n);
                    for (std::size_t i = 0; i < values.size(); ++i)
                        values[i] = std::uint32_t(i * 2654435761u % 1000);
                    if (n > 0)
                        values[first + at] = top;
                    QByteArray bytes(1, 'x');
                    bytes += QByteArray(reinterpret_cast<const char*>(values.data()), int(values.size() * 4));
                    const char* from = bytes.constData() + 1;
                    std::uint32_t expected = 0;
                    for (std::uint32_t v : values)
                        expected = std::max(expected, v);
                    std::vector<std::uint32_t> plain(values.size()), vector(values.size(), 7);
                    std::uint32_t largestPlain = graphics_detail::CopyIndices(from, plain.data(), first, 0, KernelPath::Plain);
                    std::uint32_t largestVector = graphics_detail::CopyIndices(from, vector.data(), first, 0, KernelPath::Avx2);
                    largestPlain = graphics_detail::CopyIndices(from + first * 4, plain.data() + first, n, largestPlain,
                                                                KernelPath::Plain);
                    largestVector = graphics_detail::CopyIndices(from + first * 4, vector.data() + first, n, largestVector,
                                                                 KernelPath::Avx2);
                    EXPECT_EQ(plain, values);
                    EXPECT_EQ(vector, values);
                    EXPECT_EQ(largestPlain, expected);
                    EXPECT_EQ(largestVector, expected);
                }
                // Coordinates in both precisions: ordinary values with each odd one at `at`.
                for (const double special : odd) {
                    const auto check = [&](auto sample) {
                        using T = decltype(sample);
                        std::vector<T> values(first + n);
                        for (std::size_t i = 0; i < values.size(); ++i)
                            values[i] = T(double(i % 7) - 3.0);
                        if (n > 0)
                            values[first + at] = T(special);
                        // The first piece's state must carry over: the odd value in it too.
                        if (first > 0)
                            values[(at + 11) % first] = T(special);
                        QByteArray bytes(1, 'x');
                        bytes += QByteArray(reinterpret_cast<const char*>(values.data()), int(values.size() * sizeof(T)));
                        const char* from = bytes.constData() + 1;
                        graphics_detail::CoordinateScan<T> plain, vector;
                        std::vector<T> plainOut(values.size()), vectorOut(values.size());
                        plain.CopyIn(from, plainOut.data(), first, KernelPath::Plain);
                        vector.CopyIn(from, vectorOut.data(), first, KernelPath::Avx2);
                        plain.CopyIn(from + first * sizeof(T), plainOut.data() + first, n, KernelPath::Plain);
                        vector.CopyIn(from + first * sizeof(T), vectorOut.data() + first, n, KernelPath::Avx2);
                        // Bit for bit (NaNs included); an empty array has no bytes to compare.
                        const auto sameBits = [&](const std::vector<T>& out) {
                            return values.empty() || std::memcmp(out.data(), values.data(), values.size() * sizeof(T)) == 0;
                        };
                        EXPECT_TRUE(sameBits(plainOut));
                        EXPECT_TRUE(sameBits(vectorOut));
                        EXPECT_EQ(std::memcmp(&plain.Lanes(), &vector.Lanes(), sizeof plain.Lanes()), 0)
                            << "special " << special << (sizeof(T) == 4 ? ", float" : ", double");
                        const bool finite =
                            std::all_of(values.begin(), values.end(), [](T x) { return std::isfinite(x); });
                        EXPECT_EQ(plain.AllFinite(), finite);
                        EXPECT_EQ(vector.AllFinite(), finite);
                    };
                    check(double());
                    check(float());
                }
            }
        }
    }
}

namespace {

// A box's six corner values as bits, so that -0 and +0 differ.
std::string BoxBits(const Box3d& box)
{
    const double v[6] = {box.GetMin().X(), box.GetMin().Y(), box.GetMin().Z(),
                         box.GetMax().X(), box.GetMax().Y(), box.GetMax().Z()};
    std::string out = box.IsEmpty() ? "empty " : "";
    for (double d : v) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        out += std::to_string(d) + (std::signbit(d) ? "(-)" : "") + "/" + std::to_string(bits) + " ";
    }
    return out;
}

} // namespace

// The box a reader gathers while it copies a mesh in is the mesh's own, bit for bit, over
// generated coordinates where the smallest or largest value is often a zero met with both signs
// in any order: from the stream (whichever loops this process takes) and from each kernel path.
// The first case is the one where merging the lanes in lane order gives -0 and the mesh +0.
TEST(GraphicsDecodeKernels, GatheredBoxesAreTheMeshsOwnBitForBit)
{
    using graphics_detail::KernelPath;
    std::vector<std::vector<double>> cases;
    // Vertex 0 has x = 1, vertex 1 (lane 3) x = +0 first, vertex 4 (lane 0 again) x = -0.
    std::vector<double> first(3 * 6, 2.0);
    first[0] = 1.0, first[3] = 0.0, first[12] = -0.0;
    cases.push_back(first);
    std::mt19937 random(20);
    const double palette[] = {0.0, -0.0, 0.0, -0.0, 1.0, -1.0, 2.5, -0.5, 1e-300, -3.0};
    for (int i = 0; i < 3000; ++i) {
        const std::size_t vertices = 1 + random() % 40;
        std::vector<double> xyz(vertices * 3);
        // Mostly one sign per array, so that zeros are often the smallest or largest value.
        const double sign = random() % 3 == 0 ? 1.0 : random() % 2 == 0 ? 2.0 : -2.0;
        for (double& x : xyz) {
            x = palette[random() % std::size(palette)];
            if (sign != 1.0 && x != 0)
                x = std::fabs(x) * sign / 2;
        }
        cases.push_back(std::move(xyz));
    }
    const bool vectorPath = graphics_detail::CanRun(KernelPath::Avx2);
    int mixedZeroBoxes = 0;
    for (const std::vector<double>& xyz : cases) {
        for (const bool doublePrecision : {false, true}) {
            SCOPED_TRACE((doublePrecision ? "double, " : "float, ") + std::to_string(xyz.size() / 3) + " vertices, case " +
                         std::to_string(&xyz - cases.data()));
            auto mesh = IGraphicsMesh::Create();
            const std::vector<float> floats(xyz.begin(), xyz.end());
            ASSERT_TRUE(doublePrecision ? mesh->SetVertices(xyz) : mesh->SetVertices(floats));
            const std::string expected = BoxBits(mesh->GetBox());
            mixedZeroBoxes += int(expected.find("(-)") != std::string::npos);

            std::wstring error;
            const OwnerPtr<IGraphicsNode> node = Decode(Encode(*mesh), &error);
            const auto* read = dynamic_cast<const IGraphicsMesh*>(node.get());
            ASSERT_NE(read, nullptr) << QString::fromStdWString(error).toStdString();
            ASSERT_EQ(BoxBits(read->GetBox()), expected);

            for (const KernelPath path : {KernelPath::Plain, KernelPath::Avx2}) {
                if (path == KernelPath::Avx2 && !vectorPath)
                    continue;
                const auto gathered = [&](auto sample) {
                    using T = decltype(sample);
                    const std::vector<T> values(xyz.begin(), xyz.end());
                    std::vector<T> copied(values.size());
                    graphics_detail::CoordinateScan<T> scan;
                    // In blocks of 12 values, as the reader gives them.
                    for (std::size_t at = 0; at < values.size(); at += 12) {
                        const std::size_t n = std::min<std::size_t>(12, values.size() - at);
                        scan.CopyIn(reinterpret_cast<const char*>(values.data() + at), copied.data() + at, n, path);
                    }
                    return BoxBits(scan.GetBox(copied.data()));
                };
                ASSERT_EQ(doublePrecision ? gathered(double()) : gathered(float()), expected)
                    << (path == KernelPath::Plain ? "plain loops" : "vector loops");
            }
        }
    }
    EXPECT_GT(mixedZeroBoxes, 1000) << "too few boxes with a negative zero corner to tell";
}

// The vector loops against the plain ones over generated arrays: values of every kind (signed
// zeros, NaN, infinities, subnormals, the largest, random bits) at random places, cut into blocks
// of random multiples of 12 values; every copied value, every lane and the largest index alike.
TEST(GraphicsDecodeKernels, VectorPathsMatchThePlainPathsOverGeneratedArrays)
{
    using graphics_detail::KernelPath;
    if (!graphics_detail::CanRun(KernelPath::Avx2))
        GTEST_SKIP() << "this processor has no vector path";
    std::mt19937_64 random(20);
    const double inf = std::numeric_limits<double>::infinity();
    const double special[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), inf, -inf, 5e-324, -5e-324,
                              std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 1e-310, 1.0, -1.0};
    const auto blocks = [&](std::size_t size) {
        std::vector<std::size_t> cuts{0};
        while (cuts.back() < size)
            cuts.push_back(std::min(size, cuts.back() + 12 * (random() % 5)));
        return cuts;
    };
    for (int round = 0; round < 2000; ++round) {
        const std::size_t size = random() % 120;
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(size) + " values");
        const auto check = [&](auto sample) {
            using T = decltype(sample);
            std::vector<T> values(size);
            for (T& x : values) {
                const int kind = int(random() % 4);
                if (kind == 0) {
                    x = T(special[random() % std::size(special)]);
                } else if (kind == 1) {
                    const std::uint64_t bits = random();
                    std::memcpy(&x, &bits, sizeof x); // any bits, NaNs with payloads included
                } else {
                    x = T(double(std::int64_t(random() % 2001) - 1000) / 8);
                }
            }
            const char* from = reinterpret_cast<const char*>(values.data());
            graphics_detail::CoordinateScan<T> plain, vector;
            std::vector<T> plainOut(size), vectorOut(size);
            const std::vector<std::size_t> cuts = blocks(size);
            for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
                const std::size_t at = cuts[c], n = cuts[c + 1] - at;
                plain.CopyIn(from + at * sizeof(T), plainOut.data() + at, n, KernelPath::Plain);
                vector.CopyIn(from + at * sizeof(T), vectorOut.data() + at, n, KernelPath::Avx2);
            }
            ASSERT_TRUE(size == 0 || std::memcmp(vectorOut.data(), values.data(), size * sizeof(T)) == 0);
            ASSERT_TRUE(size == 0 || std::memcmp(plainOut.data(), values.data(), size * sizeof(T)) == 0);
            // Minima and maxima bit for bit; the sums of x * 0 by what they tell, zero or not: past
            // a value that is not finite a sum is some NaN, whose sign and payload depend on the
            // order the compiler gives two NaN operands, in either loop.
            const auto& p = plain.Lanes();
            const auto& v = vector.Lanes();
            ASSERT_EQ(std::memcmp(p.lo, v.lo, sizeof p.lo), 0) << (sizeof(T) == 4 ? "float" : "double");
            ASSERT_EQ(std::memcmp(p.hi, v.hi, sizeof p.hi), 0) << (sizeof(T) == 4 ? "float" : "double");
            for (std::size_t k = 0; k < graphics_detail::CoordinateLanes<T>::kLanes; ++k) {
                ASSERT_EQ(p.zero[k] == 0, v.zero[k] == 0) << "lane " << k;
                ASSERT_EQ(std::isnan(p.zero[k]), std::isnan(v.zero[k])) << "lane " << k;
            }
            ASSERT_EQ(plain.AllFinite(), vector.AllFinite());
            ASSERT_EQ(plain.AllFinite(), std::all_of(values.begin(), values.end(), [](T x) { return std::isfinite(x); }));
        };
        check(double());
        check(float());

        std::vector<std::uint32_t> indices(size);
        for (std::uint32_t& i : indices)
            i = random() % 4 == 0 ? std::uint32_t(random()) : std::uint32_t(random() % 5000);
        std::vector<std::uint32_t> plainOut(size), vectorOut(size);
        std::uint32_t plainLargest = 0, vectorLargest = 0;
        const std::vector<std::size_t> cuts = blocks(size);
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            const std::size_t at = cuts[c], n = cuts[c + 1] - at;
            const char* from = reinterpret_cast<const char*>(indices.data() + at);
            plainLargest = graphics_detail::CopyIndices(from, plainOut.data() + at, n, plainLargest, KernelPath::Plain);
            vectorLargest = graphics_detail::CopyIndices(from, vectorOut.data() + at, n, vectorLargest, KernelPath::Avx2);
        }
        ASSERT_EQ(vectorOut, indices);
        ASSERT_EQ(plainOut, indices);
        ASSERT_EQ(vectorLargest, plainLargest);
        ASSERT_EQ(plainLargest, indices.empty() ? 0u : *std::max_element(indices.begin(), indices.end()));
    }
}
