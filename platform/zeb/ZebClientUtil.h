// zeb::ZebClientUtil: the usage-logging client.
#pragma once
#include "qolt/Any.h"

#include <map>
#include <string>

namespace zeb {

// The usage-logging client. It keeps who is signed in and records usage actions in the file
// "usage.log" of this process's log folder; nothing leaves the machine. The cloud texture
// library token is held in memory for the process's other parts and never written anywhere.
// Thread: GUI thread.
class ZebClientUtil {
public:
    static void SetGlobalId(const std::string& globalId);
    static void SetUserAccount(const std::wstring& userAccount);
    static void SetDeviceNum(const std::wstring& deviceNum);
    static void SetCloudTextureLibToken(const std::wstring& token);
    static void SetCloudTextureLibId(const std::wstring& libId);
    static void SetCloudTextureLibProductCode(const std::wstring& productCode);

    static std::string GetGlobalId();
    static std::wstring GetUserAccount();
    static std::wstring GetDeviceNum();
    static std::wstring GetCloudTextureLibToken();
    static std::wstring GetCloudTextureLibId();
    static std::wstring GetCloudTextureLibProductCode();

    // Records one usage action with its group, the signed-in account and the given texts and
    // values. Values of text, number and flag types are recorded as such, others as "<value>".
    // immediately asks for the record to be written at once; every record is, here. False when
    // the log folder cannot be reached.
    static bool InsertAnotherActionAndLog(const std::wstring& action, const std::wstring& group, bool immediately,
                                          const std::map<std::wstring, std::wstring>& texts,
                                          const std::map<std::wstring, qolt::Any>& values);

    // Forgets the user and the library access (sign-out, tests).
    static void Reset();
};

} // namespace zeb
