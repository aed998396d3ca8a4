// qolt::FamilyFileData, and family files read and written as CBOR.
#include "Elements.h"
#include "FileEnvelope.h"

#include "core/AtomicFile.h"

#include "qolt/FamilyFileData.h"
#include "qolt/GraphicsCodec.h"

namespace qolt {

// Copies family data deeply and moves it between memory, CBOR and files. Reading runs from the
// file's bytes through UnwrapFile to a CBOR body and then FamilyDataFromCbor; writing takes the
// same path backwards through FamilyDataToCbor and WrapFile. Each reading step fills a local
// object and hands it over only when complete, so a failed read leaves the caller's data as it
// was.
FamilyFileData::FamilyFileData() = default;
FamilyFileData::~FamilyFileData() = default;
FamilyFileData::FamilyFileData(FamilyFileData&&) noexcept = default;
FamilyFileData& FamilyFileData::operator=(FamilyFileData&&) noexcept = default;

// Leaves the work to the assignment below, so a new field has to be copied in one place only.
FamilyFileData::FamilyFileData(const FamilyFileData& other) { *this = other; }

// Written out because shapes, styles and materials sit in owning pointers and must be cloned. A
// field missing here is silently lost from every copy.
FamilyFileData& FamilyFileData::operator=(const FamilyFileData& other)
{
    // Without this check, self-assignment would clear the lists before they are read.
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
// Format name and version go into WrapFile on writing and are given to UnwrapFile on reading, so
// both directions must use the same pair.
constexpr int kFamilyVersion = 1;
const char* const kFamilyFormat = "corvid-family";

// Styles and materials: { "id", "name", <key>: the data }, the data left out when there is none.
template <typename Entry, typename Encode>
QCborArray NamedDataToCbor(const std::vector<Entry>& entries, const char* key, Encode encode)
{
    QCborArray array;
    for (const Entry& entry : entries) {
        QCborMap e;
        e.insert(QLatin1String("id"), ToCbor(entry.localId));
        e.insert(QLatin1String("name"), Q(entry.name));
        if (entry.data)
            e.insert(QLatin1String(key), encode(*entry.data));
        array.append(e);
    }
    return array;
}

// Reads them back from the array `arrayKey` (absent: none). An entry whose data is missing or
// invalid fails `r` with `invalid` and ends the list.
template <typename Entry, typename Decode>
std::vector<Entry> NamedDataFromCbor(CborReader& r, const char* arrayKey, const QString& what, const char* key,
                                     Decode decode, const QString& invalid)
{
    std::vector<Entry> entries;
    for (const QCborValue& v : r.ArrayOr(arrayKey)) {
        CborReader e(v.toMap(), what);
        Entry entry{e.Id("id"), e.Str("name"), nullptr};
        // Decoding is tried only when id and name were read well, so the first error is the one
        // reported.
        if (e.Ok() && !(entry.data = decode(e.Value(key))))
            e.Fail(invalid);
        if (!e.Ok()) {
            r.Fail(e.Error());
            break;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}
} // namespace

// The keys are a stored format shared with FamilyDataFromCbor: renaming one here alone makes
// existing data unreadable. Lists keep their order.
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
    m.insert(QLatin1String("styles"), NamedDataToCbor(data.styles, "style", GraphicsCodec::StyleDataToCbor));
    m.insert(QLatin1String("materials"), NamedDataToCbor(data.materials, "material", GraphicsCodec::MaterialDataToCbor));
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

// Fills data only on success. Reading goes on after a failure, since the reader's state is checked
// once at the end. The error pointer is written without a null check, so it must be given.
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
            // A parameter that failed is still appended below, and this check stops before the
            // next one. The half-read type never reaches the result, because the check after the
            // loop drops it.
            if (!t.Ok())
                break;
            if (!ParameterDataFromCbor(p, parameter, &e))
                t.Fail(e);
            type.parameters.push_back(std::move(parameter));
        }
        // Asked only while the reader is still good, so that an earlier error is not replaced by
        // this one.
        if (t.Ok() && type.name.empty())
            t.Fail(QStringLiteral("类型名称为空"));
        if (!t.Ok()) {
            r.Fail(t.Error());
            break;
        }
        out.instanceTypes.push_back(std::move(type));
    }
    // An absent shape is accepted here: a family may have none.
    out.shape = LoadShape(r, "shape");
    out.styles = NamedDataFromCbor<FamilyStyleData>(r, "styles", QStringLiteral("族样式"), "style",
                                                    GraphicsCodec::StyleDataFromCbor, QStringLiteral("样式数据无效"));
    out.materials = NamedDataFromCbor<FamilyMaterialData>(r, "materials", QStringLiteral("族材质"), "material",
                                                          GraphicsCodec::MaterialDataFromCbor, QStringLiteral("材质数据无效"));
    for (const QCborValue& v : r.ArrayOr("sharedGeometries")) {
        CborReader e(v.toMap(), QStringLiteral("族共享几何"));
        FamilySharedGeometryData g{e.Id("id"), e.Str("name"), LoadShape(e, "shape")};
        // LoadShape returns null for an absent key without failing, so the missing shape has to be
        // caught here. The family loader clones these shapes without checking them.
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
    return Read(path, data, bytes, errorText);
}

// On success bytes holds the file exactly as read, next to the data parsed from it. On failure it
// is emptied, so no caller goes on with bytes that did not parse.
bool FamilyFile::Read(const std::wstring& path, FamilyFileData& data, QByteArray& bytes, std::wstring* errorText)
{
    if (ReadWholeFile(path, bytes, errorText) && FromBytes(bytes, path, data, errorText))
        return true;
    bytes.clear();
    return false;
}

// The source is used for messages only; nothing is read from it here.
bool FamilyFile::FromBytes(const QByteArray& bytes, const std::wstring& source, FamilyFileData& data,
                           std::wstring* errorText)
{
    QCborMap body;
    if (!UnwrapFile(bytes, source, kFamilyFormat, kFamilyVersion, body, errorText))
        return false;
    FamilyFileData out;
    QString error;
    if (!FamilyDataFromCbor(body, out, &error)) {
        // Both texts go in with one arg call, so a "%2" inside the path is not taken for a
        // placeholder.
        if (errorText)
            *errorText = W(QStringLiteral("族文件内容无效：%1（%2）").arg(Q(source), error));
        return false;
    }
    data = std::move(out);
    return true;
}

// The same bytes that Write and WriteNew put into a file, for callers that keep them in memory.
QByteArray FamilyFile::ToBytes(const FamilyFileData& data)
{
    return WrapFile(kFamilyFormat, kFamilyVersion, FamilyDataToCbor(data));
}

// Unlike Write, goes through the function for new files, which also gets the exists flag to report
// through.
bool FamilyFile::WriteNew(const std::wstring& path, const FamilyFileData& data, std::wstring* errorText, bool* exists)
{
    QString why;
    if (qolt::WriteNewFileAtomically(QString::fromStdWString(path), WrapFile(kFamilyFormat, kFamilyVersion, FamilyDataToCbor(data)),
                               &why, exists))
        return true;
    if (errorText)
        *errorText = why.toStdWString();
    return false;
}

bool FamilyFile::Write(const std::wstring& path, const FamilyFileData& data, std::wstring* errorText)
{
    return WriteFileAtomically(path, WrapFile(kFamilyFormat, kFamilyVersion, FamilyDataToCbor(data)), errorText);
}

// Writes the bytes as they are, without wrapping or checking them, so they should come from
// ToBytes or from a successful Read.
bool FamilyFile::WriteBytes(const std::wstring& path, const QByteArray& bytes, std::wstring* errorText)
{
    return WriteFileAtomically(path, bytes, errorText);
}

} // namespace qolt
