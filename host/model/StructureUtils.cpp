/*
 * Provides static helpers over the host document model: checking family names and family files,
 * tagging instance types with their family, ordering levels, measuring instance volume and moving
 * elements. The name and file validators clear their message first and fill it, in Chinese, when
 * they return false, so it is empty after success. Null instances, views and families are answered
 * with false, zero, an empty string or an invalid id instead of being dereferenced. The registered
 * in-place edit categories live in the CvEditFamilySupport singleton; the other helpers read or
 * change the objects passed to them.
 */
#include "Elements.h"

#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IApplication.h"
#include "qolt/Matrix4d.h"

#include "cv/CvEditFamilyUtils.h"
#include "cv/CvFamilyUtils.h"
#include "cv/CvStructureFamUtil.h"
#include "cv/LevelUtils.h"
#include "cv/StructureFamilyUtils.h"
#include "cv/StructureInstanceLevelUtils.h"
#include "cv/StructureInstanceUtils.h"
#include "cv/YarvModelViewUtil.h"
#include "cv/YarvMoveUtils.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cwctype>

using namespace qolt;
using namespace qolt::model_detail;

namespace cv {

namespace {

// A slash or backslash anywhere, or a name part followed by .cvfam, makes the text a path; other
// text is taken as a family name. The suffix comparison is case sensitive, so "Beam.CVFAM" without
// a separator counts as a name.
bool LooksLikePath(const std::wstring& text)
{
    if (text.find(L'/') != std::wstring::npos || text.find(L'\\') != std::wstring::npos)
        return true;
    const std::wstring ext = L".cvfam";
    return text.size() > ext.size() && text.compare(text.size() - ext.size(), ext.size(), ext) == 0;
}

// Writes the message only on failure, so the caller must have cleared it beforehand.
bool CheckFile(const std::wstring& path, std::wstring& message)
{
    const QFileInfo info(Q(path));
    if (!info.exists()) {
        message = L"族文件“" + path + L"”不存在";
        return false;
    }
    // A directory passes exists(), so isFile() is what rejects it here.
    if (!info.isFile() || !info.isReadable()) {
        message = L"族文件“" + path + L"”无法读取";
        return false;
    }
    return true;
}

} // namespace

// A path is tested directly and needs no document. A name is first resolved through the document's
// family configuration element to the recorded file path, which then goes through the same file
// test.
bool StructureFamilyUtils::ValidateFamilyFileExist(const IDocument* document, const std::wstring& nameOrPath,
                                                   std::wstring& message)
{
    message.clear();
    if (nameOrPath.empty()) {
        message = L"族名称为空";
        return false;
    }
    if (LooksLikePath(nameOrPath))
        return CheckFile(nameOrPath, message);
    if (!document) {
        message = L"没有打开的项目，找不到族“" + nameOrPath + L"”的族文件";
        return false;
    }
    const IFamilyConfigElement* config = IFamilyConfigElement::GetFamilyConfigElementByName(document, nameOrPath);
    if (!config) {
        message = L"项目中没有族“" + nameOrPath + L"”的配置项，找不到它的族文件";
        return false;
    }
    const std::wstring path = config->GetFamilyDocumentPath(document);
    // Caught here so that the user is told that no path is recorded, rather than that a file with
    // a blank name is missing.
    if (path.empty()) {
        message = L"族“" + nameOrPath + L"”没有记录族文件路径";
        return false;
    }
    return CheckFile(path, message);
}

// Checks the text alone, without looking at a document. The first broken rule decides the message,
// and the empty test has to come first because front() and back() below need at least one
// character.
bool StructureFamilyUtils::IsFamilyNameValid(const std::wstring& name, std::wstring& message)
{
    message.clear();
    if (name.empty()) {
        message = L"构件名称不能为空";
        return false;
    }
    // Exactly 100 passes and 101 fails. The count is in wchar_t units, so where wchar_t is 16 bits
    // wide a character stored as a surrogate pair counts twice.
    if (name.size() > 100) {
        message = L"构件名称不能超过100个字符";
        return false;
    }
    for (wchar_t c : name) {
        // Tabs and line breaks are below 0x20, so they are reported as control characters and
        // never reach the whitespace test.
        if (c < 0x20 || c == 0x7F) {
            message = L"构件名称不能包含控制字符";
            return false;
        }
        // These are the characters Windows forbids in file names. Excluding both slashes also
        // means that a valid name can look like a path to LooksLikePath only by ending in .cvfam.
        if (std::wstring(L"\\/:*?\"<>|").find(c) != std::wstring::npos) {
            message = L"构件名称不能包含下列字符：\\ / : * ? \" < > |";
            return false;
        }
    }
    // What iswspace accepts depends on the C locale, so the full-width space U+3000 is tested
    // explicitly. Spaces inside the name are allowed.
    if (std::iswspace(name.front()) || std::iswspace(name.back()) || name.front() == L'\x3000' || name.back() == L'\x3000') {
        message = L"构件名称首尾不能有空格";
        return false;
    }
    // "a.b" passes and "a." fails; Windows file names cannot normally end in a dot.
    if (name.back() == L'.') {
        message = L"构件名称不能以“.”结尾";
        return false;
    }
    return true;
}

// Adds uniqueness to the text rules: a name is taken if either a family or a family configuration
// element in the document has it. With a null document only the text rules apply.
bool StructureFamilyUtils::IsFamilyNameValid(const IDocument* document, const std::wstring& name, std::wstring& message)
{
    if (!IsFamilyNameValid(name, message))
        return false;
    if (document && (IFamily::GetFamilyByName(document, name)
                     || IFamilyConfigElement::GetFamilyConfigElementByName(document, name))) {
        message = L"项目中已有名为“" + name + L"”的构件";
        return false;
    }
    return true;
}

namespace {

// Records on an instance type which family it belongs to. The id is exposed as decimal text under
// "familyId", and Clone copies it into a separately owned object.
class CvStructureTypeData final : public IExternalData {
public:
    explicit CvStructureTypeData(ElementId familyId) : m_familyId(familyId) {}
    std::wstring GetTypeName() const override { return L"CvStructureTypeData"; }
    std::map<std::wstring, std::wstring> GetProperties() const override
    {
        return {{L"familyId", std::to_wstring(m_familyId.AsInt64())}};
    }
    OwnerPtr<IExternalData> Clone() const override { return NewOwner<CvStructureTypeData>(*this); }

private:
    ElementId m_familyId;
};

} // namespace

// With replace false, types that already carry the data keep it, so a repeated call only fills in
// those that lack it. A true result means that the family was not null, not that a type was
// tagged.
bool CvFamilyUtils::RegisterExternalDataToInstanceType(IFamily* family, bool replace)
{
    if (!family)
        return false;
    for (IInstanceType* type : family->GetInstanceTypes()) {
        IExternalDataComponent* component = type ? type->GetExternalDataComponent() : nullptr;
        if (!component || (!replace && component->GetExternalData(L"CvStructureTypeData")))
            continue;
        // A new object is created for each type because the component takes ownership of it.
        component->RegisterExternalData(L"CvStructureTypeData", NewOwner<CvStructureTypeData>(family->GetElementId()));
    }
    return true;
}

bool CvEditFamilyUtils::IsVisibleEditFamily(const IFamily* family) { return family && family->IsVisibleForEdit(); }

// The instance is built on the first call and shared by later callers, who must not delete it.
CvEditFamilySupport* CvEditFamilySupport::Get()
{
    static CvEditFamilySupport support;
    return &support;
}

// Explicit registrations are tried first because they need no document scan. After that, an
// in-place family of this category in an open document is enough, so a category can still be found
// after it was unregistered.
bool CvEditFamilySupport::FindInplaceEditCategory(const UniIdentity& category) const
{
    if (!category.IsValid())
        return false;
    if (m_registered.count(category))
        return true;
    IApplication* app = IApplication::Get();
    // Without an application the loop runs over an empty list and the result is false.
    for (IDocument* doc : app ? app->GetDocuments() : std::vector<IDocument*>()) {
        for (IFamily* family : IFamily::GetAllFamilies(doc)) {
            if (family->IsInplace() && family->GetInplaceCategory() == category)
                return true;
        }
    }
    return false;
}

void CvEditFamilySupport::RegisterInplaceEditCategory(const UniIdentity& category) { m_registered.insert(category); }
// Registrations are not counted: erasing by key removes the category however often it was
// registered.
void CvEditFamilySupport::UnregisterInplaceEditCategory(const UniIdentity& category) { m_registered.erase(category); }

// Null comes back for a missing document, an unknown id, an element that is not generic, and a
// generic element that carries no level.
ILevel* LevelUtils::GetLevelById(const IDocument* document, const ElementId& levelId)
{
    DocumentImpl* doc = Impl(document);
    auto* element = doc ? dynamic_cast<IGenericElement*>(doc->GetElement(levelId)) : nullptr;
    return element ? element->GetLevel() : nullptr;
}

// Collects levels of both kinds, storey and non-storey; callers that need storeys only must
// filter, as GetLowerStoreyLevel does.
std::vector<ILevel*> LevelUtils::GetLevelsFromLowToHigh(const IDocument* document)
{
    std::vector<ILevel*> levels;
    if (const DocumentImpl* doc = Impl(document)) {
        doc->ForEachCore([&](ElementCore* core) {
            // The kind test is what makes the static_cast below valid.
            if (core->Kind() == ElementKind::Generic) {
                if (ILevel* level = static_cast<GenericElementImpl*>(core)->GetLevel())
                    levels.push_back(level);
            }
        });
    }
    // Stable: equal elevations stay in id order.
    std::stable_sort(levels.begin(), levels.end(),
                     [](const ILevel* a, const ILevel* b) { return a->GetElevation() < b->GetElevation(); });
    return levels;
}

// The levels come in ascending order, so the last match is the highest storey below the elevation.
// The tolerance keeps a level from counting as below itself through rounding: with storeys at 0, 3
// and 6, elevation 6 gives the one at 3, and elevation 0 gives null.
ILevel* LevelUtils::GetLowerStoreyLevel(const IDocument* document, double elevation)
{
    ILevel* lower = nullptr;
    for (ILevel* level : GetLevelsFromLowToHigh(document)) {
        if (level->IsStoreyLevel() && level->GetElevation() < elevation - 1e-6)
            lower = level;
    }
    return lower;
}

ElementId StructureInstanceLevelUtils::GetInstanceStoreyLevelId(const IInstance* instance)
{
    return instance ? instance->GetStoreyLevelId() : ElementId::InvalidID;
}

// Links the instance to an existing level; no level is created. Only the id of the level's owner
// element is stored, and an id has meaning only within its document, hence the same-document
// check.
bool StructureInstanceLevelUtils::CreateInstanceStoreyLevel(IInstance* instance, const ILevel* level)
{
    if (!instance || !level || !level->GetOwnerElement() || level->GetOwnerElement()->GetDocument() != instance->GetDocument())
        return false;
    instance->SetStoreyLevelId(level->GetOwnerElement()->GetElementId());
    return true;
}

namespace {

// Six times the signed volume under the node, placed by `placement`; references are followed
// into the referenced element's shape (at most `depth` deep, so a cycle ends).
double SignedVolume6(const IDocument* doc, const IGraphicsNode* node, const Matrix4d& placement, int depth)
{
    // Group children raise the depth just as references do. Nodes at depths 0 to 32 are measured
    // and deeper ones add zero.
    if (!node || depth > 32)
        return 0.0;
    if (const auto* mesh = dynamic_cast<const IGraphicsMesh*>(node)) {
        double sum = 0.0;
        const auto& idx = mesh->GetTriangleIndices();
        const std::size_t n = mesh->GetVertexCount();
        // Three indices make a triangle and an incomplete rest is ignored: with 8 indices, t takes
        // the values 0 and 3, and the last two are unused.
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
            if (idx[t] >= n || idx[t + 1] >= n || idx[t + 2] >= n)
                continue;
            const Vector3d a = placement.TransformPoint(mesh->GetVertex(idx[t]));
            const Vector3d b = placement.TransformPoint(mesh->GetVertex(idx[t + 1]));
            const Vector3d c = placement.TransformPoint(mesh->GetVertex(idx[t + 2]));
            // This product is six times the signed volume of the tetrahedron between the origin
            // and the triangle. Over a closed, consistently wound mesh the parts outside the solid
            // cancel. The points (1,0,0), (0,1,0) and (0,0,1) give 1, for a volume of 1/6.
            sum += a.Dot(b.Cross(c));
        }
        return sum;
    }
    if (const auto* reference = dynamic_cast<const IGraphicsElementShapeReference*>(node)) {
        const IElement* target = doc->GetElement(reference->GetReferencedElementId());
        const IElementModelShape* holder = target ? target->GetElementModelShape() : nullptr;
        const IGraphicsElementShape* shape = holder ? holder->GetGraphicsElementShape() : nullptr;
        // The reference's transform is combined with the outer placement, so nested references
        // accumulate. A missing target leaves the shape null, which the first check of the next
        // call turns into zero.
        return SignedVolume6(doc, shape, placement * reference->GetTransform(), depth + 1);
    }
    double sum = 0.0;
    // Children inherit the placement unchanged. Nodes that are neither mesh, reference nor group
    // add nothing.
    if (const auto* group = dynamic_cast<const IGraphicsGroupBase*>(node)) {
        for (int i = 0; i < group->GetChildCount(); ++i)
            sum += SignedVolume6(doc, group->GetChild(i), placement, depth + 1);
    }
    return sum;
}

} // namespace

// The absolute value is taken once, after summing, so a mesh wound the opposite way subtracts from
// the rest, while a shape wound inwards as a whole still gives a positive result. A unit cube sums
// to 6 or -6 and returns 1.
double StructureInstanceUtils::GetInstanceVolume(const IInstance* instance)
{
    const IElementModelShape* holder = instance ? instance->GetElementModelShape() : nullptr;
    const IGraphicsElementShape* shape = holder ? holder->GetGraphicsElementShape() : nullptr;
    if (!shape)
        return 0.0;
    return std::fabs(SignedVolume6(instance->GetDocument(), shape, Matrix4d::Identity(), 0)) / 6.0;
}

// Works only on instances implemented by InstanceImpl; null or another implementation gives false,
// as does a value the parameter set refuses.
bool StructureInstanceUtils::SetInstanceOutputParamValueByParamUid(IInstance* instance, double value,
                                                                   const UniIdentity& parameterUid)
{
    auto* impl = dynamic_cast<InstanceImpl*>(instance);
    return impl && impl->Parameters().SetOutputValue(parameterUid, value);
}

std::wstring YarvModelViewUtil::GetModelViewType(const IModelView* view)
{
    return view ? view->GetViewTypeName() : std::wstring();
}

ElementId YarvModelViewUtil::GetWorkLevelId(const IModelView* view)
{
    return view ? view->GetWorkLevelId() : ElementId::InvalidID;
}

// Only the difference between the points matters: from (1,0,0) to (4,2,0) shifts the element by
// (3,2,0) wherever it stands. The view is ignored.
bool YarvMoveUtils::MoveElement(IElement* element, const Vector3d& from, const Vector3d& to, const IModelView*)
{
    IElementPosition* position = element ? element->GetElementPosition() : nullptr;
    if (!position)
        return false;
    position->Translate(to - from);
    // Regeneration follows the translation so that it works from the new position. An element
    // without a document is still moved and reported as success.
    if (IDocument* doc = element->GetDocument())
        doc->GetRegenerator()->RegenerateElement(element->GetElementId());
    return true;
}

} // namespace cv

bool CvStructureFamUtil::IsFromPonitFamilyTemplateCreated(const IFamily* family)
{
    return family && family->IsFromPointFamilyTemplate();
}

// An instance counts as point based when its family does; a null family is handled by the other
// overload.
bool CvStructureFamUtil::IsFromPonitFamilyTemplateCreated(const IInstance* instance)
{
    return instance && IsFromPonitFamilyTemplateCreated(instance->GetFamily());
}
