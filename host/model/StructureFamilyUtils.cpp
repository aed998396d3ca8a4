// cv::StructureFamilyUtils: family files and family names of a project.
#include "cv/StructureFamilyUtils.h"

#include "Elements.h"

#include <QFileInfo>

#include <cwctype>

using namespace qolt;
using namespace qolt::model_detail;

namespace cv {

namespace {

bool LooksLikePath(const std::wstring& text)
{
    if (text.find(L'/') != std::wstring::npos || text.find(L'\\') != std::wstring::npos)
        return true;
    const std::wstring ext = L".cvfam";
    // The comparison is case-sensitive and needs something before the extension: "beam.cvfam" is a
    // path, while "beam" or ".cvfam" alone is a name.
    return text.size() > ext.size() && text.compare(text.size() - ext.size(), ext.size(), ext) == 0;
}

bool CheckFile(const std::wstring& path, std::wstring& message)
{
    const QFileInfo info(Q(path));
    if (!info.exists()) {
        message = L"族文件“" + path + L"”不存在";
        return false;
    }
    if (!info.isFile() || !info.isReadable()) {
        message = L"族文件“" + path + L"”无法读取";
        return false;
    }
    return true;
}

} // namespace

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
    // Only a file that a configuration item names can be lost. A family without an item, or
    // whose item records no path, has no file to judge: the caller's own checks of the item and
    // of its path come next and say what is missing.
    const IFamilyConfigElement* config = IFamilyConfigElement::GetFamilyConfigElementByName(document, nameOrPath);
    if (!config)
        return true;
    const std::wstring path = config->GetFamilyDocumentPath(document);
    if (path.empty())
        return true;
    return CheckFile(path, message);
}

bool StructureFamilyUtils::IsFamilyNameValid(const std::wstring& name, std::wstring& message)
{
    message.clear();
    if (name.empty()) {
        message = L"构件名称不能为空";
        return false;
    }
    // Counts wchar_t units: 100 pass and 101 fail.
    if (name.size() > 100) {
        message = L"构件名称不能超过100个字符";
        return false;
    }
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F) {
            message = L"构件名称不能包含控制字符";
            return false;
        }
        if (std::wstring(L"\\/:*?\"<>|").find(c) != std::wstring::npos) {
            message = L"构件名称不能包含下列字符：\\ / : * ? \" < > |";
            return false;
        }
    }
    // The empty name was refused above, so front and back are valid. The ideographic space U+3000
    // is tested by itself because iswspace depends on the locale.
    if (std::iswspace(name.front()) || std::iswspace(name.back()) || name.front() == L'\x3000' || name.back() == L'\x3000') {
        message = L"构件名称首尾不能有空格";
        return false;
    }
    if (name.back() == L'.') {
        message = L"构件名称不能以“.”结尾";
        return false;
    }
    return true;
}

bool StructureFamilyUtils::IsFamilyNameValid(const IDocument* document, const std::wstring& name, std::wstring& message)
{
    if (!IsFamilyNameValid(name, message))
        return false;
    // Form is checked before existence, and without a document the search for duplicates is
    // skipped.
    if (document && (IFamily::GetFamilyByName(document, name)
                     || IFamilyConfigElement::GetFamilyConfigElementByName(document, name))) {
        message = L"项目中已有名为“" + name + L"”的构件";
        return false;
    }
    return true;
}

} // namespace cv
