// qolt::FamilyFileData: a family as its file holds it.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/IParameter.h"
#include "qolt/OwnerPtr.h"
#include "qolt/UniIdentity.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace qolt {

class IGraphicsElementShape;
class IGraphicsMaterialData;
class IGraphicsStyleData;

// One parameter of an instance type as a family file carries it.
struct FamilyParameterData {
    UniIdentity definition;
    ParameterStorageType storageType = ParameterStorageType::None;
    std::int64_t intValue = 0;
    double doubleValue = 0.0;
    std::wstring stringValue;
    ElementId elementIdValue;
    bool readOnly = false;

    bool operator==(const FamilyParameterData& o) const;
    bool operator!=(const FamilyParameterData& o) const { return !(*this == o); }
};

struct FamilyInstanceTypeData {
    std::wstring name;
    std::vector<FamilyParameterData> parameters;

    bool operator==(const FamilyInstanceTypeData& o) const { return name == o.name && parameters == o.parameters; }
};

// Styles, materials and shared geometry a family's shape uses, under ids local to the file. The
// family shape names them by these local ids; loading into a project maps them to elements.
struct FamilyStyleData {
    ElementId localId;
    std::wstring name;
    OwnerPtr<IGraphicsStyleData> data;
};
struct FamilyMaterialData {
    ElementId localId;
    std::wstring name;
    OwnerPtr<IGraphicsMaterialData> data;
};
struct FamilySharedGeometryData {
    ElementId localId;
    std::wstring name;
    OwnerPtr<IGraphicsElementShape> shape;
};

// A dimension of the family's shape that a parameter of its types drives: along `axis` (0 x,
// 1 y, 2 z, family coordinates) the extent of top-level child `node` of the family shape (-1:
// the whole shape) becomes the parameter's value, in millimetres. The end of that extent nearer
// the insertion point stays where it is (the insertion point itself when the extent spans it).
struct FamilyDrivenDimension {
    UniIdentity parameter;
    int axis = 0;
    int node = -1;

    bool operator==(const FamilyDrivenDimension& o) const
    {
        return parameter == o.parameter && axis == o.axis && node == o.node;
    }
};

// Everything a family file holds. The family's name is not part of it: it is the file's name
// without extension. Copies are deep.
struct FamilyFileData {
    FamilyFileData();
    ~FamilyFileData();
    FamilyFileData(const FamilyFileData& other);
    FamilyFileData& operator=(const FamilyFileData& other);
    FamilyFileData(FamilyFileData&&) noexcept;
    FamilyFileData& operator=(FamilyFileData&&) noexcept;

    UniIdentity category;
    // Made from the point-family template (CvStructureFamUtil::IsFromPonitFamilyTemplateCreated).
    bool fromPointFamilyTemplate = false;
    // An in-place family and the category it is edited in place as
    // (cv::CvEditFamilySupport::FindInplaceEditCategory).
    bool isInplace = false;
    UniIdentity inplaceCategory;
    // Offered for editing in the family editor (cv::CvEditFamilyUtils::IsVisibleEditFamily).
    bool visibleForEdit = true;
    std::vector<FamilyInstanceTypeData> instanceTypes;
    // The family's graphics in family coordinates (the insertion point is the origin); may be null.
    OwnerPtr<IGraphicsElementShape> shape;
    std::vector<FamilyStyleData> styles;
    std::vector<FamilyMaterialData> materials;
    std::vector<FamilySharedGeometryData> sharedGeometries;
    // Which parameters drive which dimensions of the shape; empty for a family of fixed shape.
    std::vector<FamilyDrivenDimension> drivenDimensions;
};

// Family files (".cvfam"): read and written in the versioned format of docs/file-format.md.
class FamilyFile {
public:
    // False with errorText filled when the file is missing, unreadable, truncated, corrupt, not
    // a family file or of an unsupported version; data is untouched then.
    static bool Read(const std::wstring& path, FamilyFileData& data, std::wstring* errorText);
    // The same, handing back the file's bytes too (what Write of data would write, or an
    // equivalent file), for a caller that may save the family unchanged.
    static bool Read(const std::wstring& path, FamilyFileData& data, QByteArray& bytes, std::wstring* errorText);
    // Atomic: on failure (a full disk, say) the old file stays as it was.
    static bool Write(const std::wstring& path, const FamilyFileData& data, std::wstring* errorText);
    // Writes bytes ToBytes made, or that Read handed back, as Write does.
    static bool WriteBytes(const std::wstring& path, const QByteArray& bytes, std::wstring* errorText);
    // Writes a new file only: a file of that path, another family's perhaps, is never replaced;
    // false with *exists true when there is one (also when it came while this one was written).
    static bool WriteNew(const std::wstring& path, const FamilyFileData& data, std::wstring* errorText, bool* exists);
    // The bytes Write puts into a file, for a caller that keeps a family elsewhere; and a family
    // back from such bytes, with Read's checks (source names the bytes in errorText).
    static QByteArray ToBytes(const FamilyFileData& data);
    static bool FromBytes(const QByteArray& bytes, const std::wstring& source, FamilyFileData& data,
                          std::wstring* errorText);
};

} // namespace qolt
