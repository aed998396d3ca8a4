#include "Elements.h"
#include "FileEnvelope.h"

#include "qolt/FamilyFileData.h"
#include "qolt/GraphicsCodec.h"

namespace qolt {

FamilyFileData::FamilyFileData() = default;
FamilyFileData::~FamilyFileData() = default;
FamilyFileData::FamilyFileData(FamilyFileData&&) noexcept = default;
FamilyFileData& FamilyFileData::operator=(FamilyFileData&&) noexcept = default;

FamilyFileData::FamilyFileData(const FamilyFileData& other) { *this = other; }

FamilyFileData& FamilyFileData::operator=(const FamilyFileData& other)
{
    if (this == &other)
        return *this;
    category = other.category;
    fromPointFamilyTemplate = other.fromPointFamilyTemplate;
    isInplace = other.isInplace;
    inplaceCategory = other.inplaceCategory;
    visibleForEdit = other.visibleForEdit;
    instanceTypes = other.instanceTypes;
    shape = other.shape ? other.shape->CloneShape() : nullptr;
    styles.clear();
    for (const FamilyStyleData& s : other.styles)
        styles.push_back({s.localId, s.name, s.data ? s.data->Clone() : nullptr});
    materials.clear();
    for (const FamilyMaterialData& m : other.materials)
        materials.push_back({m.localId, m.name, m.data ? m.data->Clone() : nullptr});
    sharedGeometries.clear();
    for (const FamilySharedGeometryData& g : other.sharedGeometries)
        sharedGeometries.push_back({g.localId, g.name, g.shape ? g.shape->CloneShape() : nullptr});
    drivenDimensions = other.drivenDimensions;
    return *this;
}

} // namespace qolt

namespace qolt::model_detail {

namespace {
constexpr int kFamilyVersion = 1;
const char* const kFamilyFormat = "corvid-family";
} // namespace

QCborMap FamilyDataToCbor(const FamilyFileData& data)
{
    QCborMap m;
    m.insert(QLatin1String("category"), ToCbor(data.category));
    m.insert(QLatin1String("fromPointFamilyTemplate"), data.fromPointFamilyTemplate);
    m.insert(QLatin1String("inplace"), data.isInplace);
    m.insert(QLatin1String("inplaceCategory"), ToCbor(data.inplaceCategory));
    m.insert(QLatin1String("visibleForEdit"), data.visibleForEdit);
    QCborArray types;
    for (const FamilyInstanceTypeData& t : data.instanceTypes) {
        QCborArray parameters;
        for (const FamilyParameterData& p : t.parameters)
            parameters.append(ParameterDataToCbor(p));
        QCborMap type;
        type.insert(QLatin1String("name"), Q(t.name));
        type.insert(QLatin1String("parameters"), parameters);
        types.append(type);
    }
    m.insert(QLatin1String("instanceTypes"), types);
    SaveShape(m, "shape", data.shape.get());
    QCborArray styles;
    for (const FamilyStyleData& s : data.styles) {
        QCborMap e;
        e.insert(QLatin1String("id"), ToCbor(s.localId));
        e.insert(QLatin1String("name"), Q(s.name));
        if (s.data)
            e.insert(QLatin1String("style"), GraphicsCodec::StyleDataToCbor(*s.data));
        styles.append(e);
    }
    m.insert(QLatin1String("styles"), styles);
    QCborArray materials;
    for (const FamilyMaterialData& s : data.materials) {
        QCborMap e;
        e.insert(QLatin1String("id"), ToCbor(s.localId));
        e.insert(QLatin1String("name"), Q(s.name));
        if (s.data)
            e.insert(QLatin1String("material"), GraphicsCodec::MaterialDataToCbor(*s.data));
        materials.append(e);
    }
    m.insert(QLatin1String("materials"), materials);
    QCborArray geometries;
    for (const FamilySharedGeometryData& g : data.sharedGeometries) {
        QCborMap e;
        e.insert(QLatin1String("id"), ToCbor(g.localId));
        e.insert(QLatin1String("name"), Q(g.name));
        SaveShape(e, "shape", g.shape.get());
        geometries.append(e);
    }
    m.insert(QLatin1String("sharedGeometries"), geometries);
    SaveDrivenDimensions(m, "drivenDimensions", data.drivenDimensions);
    return m;
}

bool FamilyDataFromCbor(const QCborMap& map, FamilyFileData& data, QString* error)
{
    CborReader r(map, QStringLiteral("族"));
    FamilyFileData out;
    out.category = r.Uid("category");
    out.fromPointFamilyTemplate = r.Bool("fromPointFamilyTemplate");
    out.isInplace = r.Bool("inplace");
    out.inplaceCategory = r.Uid("inplaceCategory");
    out.visibleForEdit = r.Bool("visibleForEdit");
    for (const QCborValue& v : r.Array("instanceTypes")) {
        CborReader t(v.toMap(), QStringLiteral("族类型"));
        FamilyInstanceTypeData type;
        type.name = t.Str("name");
        for (const QCborValue& p : t.Array("parameters")) {
            FamilyParameterData parameter;
            QString e;
            if (!t.Ok())
                break;
            if (!ParameterDataFromCbor(p, parameter, &e))
                t.Fail(e);
            type.parameters.push_back(std::move(parameter));
        }
        if (t.Ok() && type.name.empty())
            t.Fail(QStringLiteral("类型名称为空"));
        if (!t.Ok()) {
            r.Fail(t.Error());
            break;
        }
        out.instanceTypes.push_back(std::move(type));
    }
    out.shape = LoadShape(r, "shape");
    for (const QCborValue& v : r.ArrayOr("styles")) {
        CborReader e(v.toMap(), QStringLiteral("族样式"));
        FamilyStyleData s{e.Id("id"), e.Str("name"), nullptr};
        if (e.Ok() && !(s.data = GraphicsCodec::StyleDataFromCbor(e.Value("style"))))
            e.Fail(QStringLiteral("样式数据无效"));
        if (!e.Ok()) {
            r.Fail(e.Error());
            break;
        }
        out.styles.push_back(std::move(s));
    }
    for (const QCborValue& v : r.ArrayOr("materials")) {
        CborReader e(v.toMap(), QStringLiteral("族材质"));
        FamilyMaterialData s{e.Id("id"), e.Str("name"), nullptr};
        if (e.Ok() && !(s.data = GraphicsCodec::MaterialDataFromCbor(e.Value("material"))))
            e.Fail(QStringLiteral("材质数据无效"));
        if (!e.Ok()) {
            r.Fail(e.Error());
            break;
        }
        out.materials.push_back(std::move(s));
    }
    for (const QCborValue& v : r.ArrayOr("sharedGeometries")) {
        CborReader e(v.toMap(), QStringLiteral("族共享几何"));
        FamilySharedGeometryData g{e.Id("id"), e.Str("name"), LoadShape(e, "shape")};
        if (e.Ok() && !g.shape)
            e.Fail(QStringLiteral("共享几何没有形体"));
        if (!e.Ok()) {
            r.Fail(e.Error());
            break;
        }
        out.sharedGeometries.push_back(std::move(g));
    }
    out.drivenDimensions = LoadDrivenDimensions(r, "drivenDimensions");
    if (!r.Ok()) {
        *error = r.Error();
        return false;
    }
    data = std::move(out);
    return true;
}

const char* FamilyFormatName() { return kFamilyFormat; }

} // namespace qolt::model_detail

namespace qolt {

using namespace model_detail;

bool FamilyFile::Read(const std::wstring& path, FamilyFileData& data, std::wstring* errorText)
{
    QByteArray bytes;
    QCborMap body;
    if (!ReadWholeFile(path, bytes, errorText) || !UnwrapFile(bytes, path, kFamilyFormat, kFamilyVersion, body, errorText))
        return false;
    FamilyFileData out;
    QString error;
    if (!FamilyDataFromCbor(body, out, &error)) {
        if (errorText)
            *errorText = W(QStringLiteral("族文件内容无效：%1（%2）").arg(Q(path), error));
        return false;
    }
    data = std::move(out);
    return true;
}

bool FamilyFile::Write(const std::wstring& path, const FamilyFileData& data, std::wstring* errorText)
{
    return WriteFileAtomically(path, WrapFile(kFamilyFormat, kFamilyVersion, FamilyDataToCbor(data)), errorText);
}

} // namespace qolt
