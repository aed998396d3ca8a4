// How the window names elements and their properties.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/UniIdentity.h"

#include <QString>

#include <vector>

namespace qolt {

class IDocument;
class IElement;
class IParameter;

// How the window names elements and their properties to a person.

// "柱帽1 : 类型1" for an instance (family : type), a type likewise, else the element's name.
QString ElementTitle(const IElement* element);

// The status bar's selection field of the document: "已选择 1 个: 柱帽1 : 类型1" for one
// element, "已选择 3 个" for several, empty for none.
QString SelectionSummary(const IDocument* document);

// The unit a parameter's value is kept in ("m", "mm", "m³"); empty when it has none or it is not
// known.
QString ParameterUnit(const UniIdentity& definition);

// A parameter's value as shown, with its unit ("600 mm", "0.25 m³", "1F" for a level).
QString ParameterValueText(const IDocument* document, const IParameter& parameter);

struct PropertyRow {
    QString group; // "标识" (identity) or "参数" (parameters)
    QString name;
    QString value;
    bool readOnly = true;
};

// The rows of the property panel for these elements: name, family, type, category, level, then
// the parameters with units. For several elements only what they share is listed: rows whose
// value differs are shown with the value "<不同>" (varies), rows that some lack are left out.
std::vector<PropertyRow> DescribeProperties(const IDocument* document, const std::vector<ElementId>& ids);

} // namespace qolt
