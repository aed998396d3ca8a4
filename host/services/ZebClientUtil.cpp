// zeb::ZebClientUtil: the usage log of this process.
#include "zeb/ZebClientUtil.h"

#include "qolt/LogManager.h"
#include "qolt/StringUtil.h"

#include <QString>

namespace zeb {

namespace {

struct ClientState {
    std::string globalId;
    std::wstring userAccount;
    std::wstring deviceNum;
    std::wstring cloudTextureLibToken;
    std::wstring cloudTextureLibId;
    std::wstring cloudTextureLibProductCode;
};

ClientState& state()
{
    static ClientState s;
    return s;
}

// One record per line: line breaks inside a text would let it forge records of its own.
std::wstring oneLine(const std::wstring& text)
{
    std::wstring out = text;
    // Each break becomes one space, so the length is unchanged and a CR LF pair leaves two spaces.
    for (wchar_t& c : out)
        if (c == L'\n' || c == L'\r')
            c = L' ';
    return out;
}

// any_cast matches only the exact stored type, so each supported type is tried in turn; others,
// such as float or unsigned, are logged as <value>, and an empty Any as nothing. Only the text
// types need oneLine, since the number and bool forms contain no line breaks.
std::wstring describe(const qolt::Any& value)
{
    if (const auto* v = std::any_cast<std::wstring>(&value))
        return oneLine(*v);
    if (const auto* v = std::any_cast<std::string>(&value))
        return oneLine(qolt::StringUtil::ToWString(*v));
    // A wide string literal put into an Any is stored as this pointer type. A null pointer is
    // written as empty text.
    if (const auto* v = std::any_cast<const wchar_t*>(&value))
        return oneLine(*v ? *v : L"");
    if (const auto* v = std::any_cast<bool>(&value))
        return *v ? L"true" : L"false";
    if (const auto* v = std::any_cast<int>(&value))
        return std::to_wstring(*v);
    if (const auto* v = std::any_cast<long long>(&value))
        return std::to_wstring(*v);
    // The default format keeps six significant digits, so 3.14159265 is logged as 3.14159.
    if (const auto* v = std::any_cast<double>(&value))
        return QString::number(*v).toStdWString();
    return value.has_value() ? L"<value>" : L"";
}

} // namespace

void ZebClientUtil::SetGlobalId(const std::string& globalId)
{
    state().globalId = globalId;
}

void ZebClientUtil::SetUserAccount(const std::wstring& userAccount)
{
    state().userAccount = userAccount;
}

void ZebClientUtil::SetDeviceNum(const std::wstring& deviceNum)
{
    state().deviceNum = deviceNum;
}

void ZebClientUtil::SetCloudTextureLibToken(const std::wstring& token)
{
    state().cloudTextureLibToken = token;
}

void ZebClientUtil::SetCloudTextureLibId(const std::wstring& libId)
{
    state().cloudTextureLibId = libId;
}

void ZebClientUtil::SetCloudTextureLibProductCode(const std::wstring& productCode)
{
    state().cloudTextureLibProductCode = productCode;
}

std::string ZebClientUtil::GetGlobalId()
{
    return state().globalId;
}

std::wstring ZebClientUtil::GetUserAccount()
{
    return state().userAccount;
}

std::wstring ZebClientUtil::GetDeviceNum()
{
    return state().deviceNum;
}

std::wstring ZebClientUtil::GetCloudTextureLibToken()
{
    return state().cloudTextureLibToken;
}

std::wstring ZebClientUtil::GetCloudTextureLibId()
{
    return state().cloudTextureLibId;
}

std::wstring ZebClientUtil::GetCloudTextureLibProductCode()
{
    return state().cloudTextureLibProductCode;
}

bool ZebClientUtil::InsertAnotherActionAndLog(const std::wstring& action, const std::wstring& group, bool immediately,
                                              const std::map<std::wstring, std::wstring>& texts,
                                              const std::map<std::wstring, qolt::Any>& values)
{
    qolt::LogManager* pLogManager = qolt::LogManager::Get();
    if (!pLogManager)
        return false;
    qolt::ILogWriter* pWriter = pLogManager->CreateOrGetForWrite(L"usage.log", L"", true);
    if (!pWriter)
        return false;
    std::wstring line = L"action=" + oneLine(action) + L" group=" + oneLine(group) +
                        (immediately ? L" immediately=true" : L" immediately=false") + L" account=" +
                        oneLine(state().userAccount) + L" texts={";
    bool first = true;
    for (const auto& [key, text] : texts) {
        line += (first ? L"" : L"; ") + oneLine(key) + L'=' + oneLine(text);
        first = false;
    }
    line += L"} values={";
    first = true;
    for (const auto& [key, value] : values) {
        line += (first ? L"" : L"; ") + oneLine(key) + L'=' + describe(value);
        first = false;
    }
    line += L'}';
    pWriter->WriteLine(1, line, true);
    return true;
}

void ZebClientUtil::Reset()
{
    // Assigning a fresh object empties the identity and the texture library settings together, and
    // would cover fields added to the struct later.
    state() = ClientState();
}

} // namespace zeb
