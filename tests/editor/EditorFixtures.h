/*
 * Builds families that carry the 宽度 parameter, writes them to disk and looks the value up again,
 * so that a test can compare the width it wrote with the one the editor saved. Both building and
 * lookup rely on the same parameter name.
 */
#pragma once
// Family files for the editor's tests: the model's test family plus the dimension the scripts
// change.

#include "ModelFixtures.h"

#include "qolt/FamilyFileData.h"
#include "qolt/Guid.h"
#include "qolt/IParameter.h"

#include <QString>

namespace corvid::test {

inline const qolt::UniIdentity& WidthDefinition()
{
    static const qolt::UniIdentity width(
        qolt::Guid{0x5C0FFEE1, 0x0001, 0x0002, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}}, L"宽度");
    return width;
}

// Two types "类型1", "类型2" with the structural parameters and 宽度 = width.
inline qolt::FamilyFileData FamilyWithWidth(double width, double size = 2.0)
{
    corvid::test::FamilyOptions options;
    options.size = size;
    options.typeCount = 2;
    qolt::FamilyFileData data = corvid::test::MakeFamilyData(options);
    // Both types start with the same width, so an edit of one shows against the other: 600 beside
    // an untouched 500.
    for (auto& type : data.instanceTypes) {
        qolt::FamilyParameterData p;
        p.definition = WidthDefinition();
        p.storageType = qolt::ParameterStorageType::Double;
        p.doubleValue = width;
        type.parameters.push_back(p);
    }
    return data;
}

inline QString WriteFamily(const QString& folder, const QString& name, const qolt::FamilyFileData& data)
{
    return QString::fromStdWString(corvid::test::WriteFamily(folder.toStdWString(), name.toStdWString(), data));
}

// The first match wins. The pointer leads into type.parameters, so it must not outlive the type.
inline const qolt::FamilyParameterData* FindParameter(const qolt::FamilyInstanceTypeData& type, const std::wstring& name)
{
    for (const auto& p : type.parameters)
        if (p.definition.GetName() == name)
            return &p;
    return nullptr;
}

inline double Width(const qolt::FamilyInstanceTypeData& type)
{
    const qolt::FamilyParameterData* p = FindParameter(type, L"宽度");
    // A missing parameter gives -1.0, which no width written by these tests equals.
    return p ? p->doubleValue : -1.0;
}

} // namespace corvid::test
