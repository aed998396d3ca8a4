// How the window names elements and their properties.
#include "ElementDescription.h"

#include "UiText.h"
#include "cv/StructureInstanceUtils.h"
#include "qolt/ICategoryLibrary.h"
#include "qolt/IDocument.h"
#include "qolt/IElement.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IParameter.h"
#include "qolt/ISelection.h"

#include <QLocale>

#include <algorithm>

namespace qolt {

namespace {

// Turns elements, selections and parameters into the texts and property rows a window shows.
// DescribeProperties() resolves each id, has describeOne() build that element's rows, and then
// reduces them to the rows the elements share. describeOne() adds identity rows itself and leaves
// the parameters to addParameters(), which formats values through ParameterValueText(); that in
// turn uses ElementTitle() when a value refers to another element. No state is kept between calls,
// and missing objects mostly lead to empty texts or omitted rows.
QString Q(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// Accepts null, and an element without basic information also gives an empty name, so callers can
// pass lookup results straight in.
QString nameOf(const IElement* element)
{
    const IElementBasicInformation* info = element ? element->GetBasicInformation() : nullptr;
    return info ? Q(info->GetName()) : QString();
}

QString categoryName(const IDocument* document, const IElement* element)
{
    const IElementBasicInformation* info = element ? element->GetBasicInformation() : nullptr;
    if (!info)
        return QString();
    // The library's name for the category wins; the name carried by the uid itself is the fallback
    // when the document has no library or the library lacks the category.
    if (const ICategoryLibrary* library = ICategoryLibrary::Get(document))
        if (const ICategory* category = library->GetCategory(info->GetCategoryUid()))
            return Q(category->GetName());
    return Q(info->GetCategoryUid().GetName());
}

} // namespace

QString ParameterUnit(const UniIdentity& definition)
{
    if (definition == GetParamDef_VolumeBuiltInParameter()->GetUid())
        return QStringLiteral("m³");
    if (definition == GetParamDef_BottomOffsetBuiltInParameter()->GetUid())
        return QStringLiteral("m");
    // The dimensions the family editor gives a new family (width, depth, height) are kept in
    // millimetres; their definitions share these GUID fields.
    const Guid& g = definition.GetGuid();
    // Only these three fields are compared, so definitions that differ in the rest of the GUID all
    // get millimetres.
    if (g.Data1 == 0x6E1D2A01 && g.Data2 == 0x57A3 && g.Data3 == 0x4C1B)
        return QStringLiteral("mm");
    return QString();
}

namespace {

void addParameters(const IDocument* document, const IElement* element, const QString& group,
                   std::vector<PropertyRow>& rows)
{
    const IElementParameters* parameters = element ? element->GetElementParameters() : nullptr;
    if (!parameters)
        return;
    for (const OwnerPtr<IParameter>& p : parameters->GetAllParameters()) {
        // Visibility is asked of the element's parameter set, not of the parameter, so the same
        // definition may show on one element and be hidden on another.
        if (!p || !parameters->IsParameterVisible(p->GetDefinitionUid()))
            continue;
        // May be null. The row is read-only if either the parameter or its override says so; an
        // override cannot make a read-only parameter editable.
        const IParameterOverride* o = parameters->GetParameterOverride(p->GetDefinitionUid());
        QString value = ParameterValueText(document, *p);
        // An instance's volume is what its shape holds now, whatever value was stored with it.
        if (const auto* instance = dynamic_cast<const IInstance*>(element);
            instance && p->GetDefinitionUid() == GetParamDef_VolumeBuiltInParameter()->GetUid())
            value = QString::number(cv::StructureInstanceUtils::GetInstanceVolume(instance), 'g', 10) + QLatin1Char(' ')
                + ParameterUnit(p->GetDefinitionUid());
        rows.push_back({group, Q(p->GetDefinitionUid().GetName()), value, p->IsReadOnly() || (o && o->IsReadOnly())});
    }
}

// element must not be null and must come from document, which is used unchecked for the level;
// DescribeProperties() ensures both.
std::vector<PropertyRow> describeOne(const IDocument* document, const IElement* element)
{
    std::vector<PropertyRow> rows;
    const QString identity = UiText("标识");
    rows.push_back({identity, UiText("名称"), nameOf(element), false});
    const auto* instance = dynamic_cast<const IInstance*>(element);
    const auto* type = instance ? instance->GetInstanceType() : dynamic_cast<const IInstanceType*>(element);
    // Whichever of instance, type or family was given, the chain is followed upwards from there:
    // an instance yields its type and family, a type its family, and a family only itself. Rows
    // for what stays null are left out.
    const IFamily* family = instance ? instance->GetFamily() : type ? type->GetFamily() : dynamic_cast<const IFamily*>(element);
    if (family)
        rows.push_back({identity, UiText("族"), Q(family->GetName()), false});
    if (type)
        rows.push_back({identity, UiText("类型"), nameOf(type), false});
    rows.push_back({identity, UiText("类别"), categoryName(document, element), false});
    if (instance) {
        // The storey level takes precedence, and the associated level is used only when the storey
        // level is not valid. If neither resolves to an element, the row still appears with the
        // text for none.
        const ElementId levelId = instance->GetStoreyLevelId().IsValid() ? instance->GetStoreyLevelId()
                                                                          : instance->GetAssociatedLevelId();
        const IElement* level = levelId.IsValid() ? document->GetElement(levelId) : nullptr;
        rows.push_back({identity, UiText("标高"), level ? nameOf(level) : UiText("无"), false});
    }
    const QString parameters = UiText("参数");
    addParameters(document, element, parameters, rows);
    // Only for an instance: when the element is itself a type, its parameters were already added
    // by the call above. The separate group also keeps a type parameter from being matched with an
    // instance parameter of the same name when several elements are merged.
    if (instance && type)
        addParameters(document, type, UiText("类型参数"), rows);
    return rows;
}

} // namespace

QString ElementTitle(const IElement* element)
{
    if (!element)
        return QString();
    const auto* instance = dynamic_cast<const IInstance*>(element);
    const auto* type = instance ? instance->GetInstanceType() : dynamic_cast<const IInstanceType*>(element);
    const IFamily* family = instance ? instance->GetFamily() : type ? type->GetFamily() : nullptr;
    // Both parts are needed for the combined title; an instance lacking its family or type falls
    // through to its own name.
    if (family && type)
        return Q(family->GetName()) + QStringLiteral(" : ") + nameOf(type);
    if (const auto* f = dynamic_cast<const IFamily*>(element))
        return Q(f->GetName());
    return nameOf(element);
}

QString SelectionSummary(const IDocument* document)
{
    if (!document)
        return QString();
    std::vector<ElementId> ids;
    // Several references can point at nodes of one element, so ids are counted once: references to
    // elements 7, 7 and 9 count as 2.
    for (const auto& ref : ISelection::Get()->GetSelectedObjects(document))
        if (ref && std::find(ids.begin(), ids.end(), ref->GetElementId()) == ids.end())
            ids.push_back(ref->GetElementId());
    if (ids.empty())
        return QString();
    // The title is filled in last, so a percent sequence inside a name is not taken for a
    // placeholder.
    if (ids.size() == 1)
        return UiText("已选择 %1 个: %2").arg(1).arg(ElementTitle(document->GetElement(ids.front())));
    return UiText("已选择 %1 个").arg(ids.size());
}

QString ParameterValueText(const IDocument* document, const IParameter& parameter)
{
    switch (parameter.GetStorageType()) {
    case ParameterStorageType::Int:
        return QString::number(parameter.GetValueAsInt());
    case ParameterStorageType::Double:
    {
        const QString unit = ParameterUnit(parameter.GetDefinitionUid());
        // Ten significant digits without trailing zeros: 600.0 becomes "600", and 0.1 + 0.2
        // becomes "0.3" rather than showing the rounding error.
        const QString number = QString::number(parameter.GetValueAsDouble(), 'g', 10);
        return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
    }
    case ParameterStorageType::String:
        return Q(parameter.GetValueAsString());
    case ParameterStorageType::ElementId: {
        const ElementId id = parameter.GetValueAsElementId();
        // A null document, an invalid id and an id that finds no element all end in the text for
        // none.
        const IElement* element = document && id.IsValid() ? document->GetElement(id) : nullptr;
        return element ? ElementTitle(element) : UiText("无");
    }
    case ParameterStorageType::None:
        break;
    }
    return QString();
}

std::vector<PropertyRow> DescribeProperties(const IDocument* document, const std::vector<ElementId>& ids)
{
    std::vector<PropertyRow> shared;
    // Needed besides shared, because an empty shared can also mean that the elements so far have
    // nothing in common; a later element must not then start the list afresh.
    bool first = true;
    for (const ElementId& id : ids) {
        const IElement* element = document ? document->GetElement(id) : nullptr;
        // An id that finds no element is passed over, so it does not empty the list for the
        // others.
        if (!element)
            continue;
        std::vector<PropertyRow> rows = describeOne(document, element);
        if (first) {
            shared = std::move(rows);
            first = false;
            continue;
        }
        std::vector<PropertyRow> kept;
        for (PropertyRow& row : shared) {
            // Rows are matched by group and name together, and the result keeps the order of the
            // first element's rows.
            auto match = std::find_if(rows.begin(), rows.end(), [&](const PropertyRow& r) {
                return r.group == row.group && r.name == row.name;
            });
            if (match == rows.end())
                continue;
            // Once set, the marker stays, as later real values differ from it too. Widths of 600,
            // 600 and 500 mm give "600 mm" after two elements and the marker after the third.
            if (match->value != row.value)
                row.value = UiText("<不同>");
            // One read-only element is enough to make the shared row read-only.
            row.readOnly = row.readOnly || match->readOnly;
            kept.push_back(std::move(row));
        }
        shared = std::move(kept);
    }
    return shared;
}

} // namespace qolt
