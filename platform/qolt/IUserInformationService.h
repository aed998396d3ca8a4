// qolt::IUserInformationService: the signed-in user of this host.
#pragma once
#include <string>

namespace qolt {

// The signed-in user of this host. Values are UTF-8 narrow texts; empty while nobody is signed
// in. Thread: GUI thread.
class IUserInformationService {
public:
    // The host's service; never null.
    static IUserInformationService* Get();

    virtual ~IUserInformationService() = default;

    // The account's global identity, stable across devices.
    virtual std::string GetGlobalId() const = 0;
    // The account name the user signs in with.
    virtual std::string GetUserAccount() const = 0;
    // This device's number: derived from the machine's identity but specific to this
    // application, so that it does not reveal the machine identity itself. Set also when nobody
    // is signed in; empty only when the machine has no identity to derive it from.
    virtual std::string GetDeviceNumber() const = 0;

    // Called by the host's sign-in and sign-out.
    virtual void SetSignedInUser(const std::string& globalId, const std::string& userAccount) = 0;
    virtual void SignOut() = 0;
};

} // namespace qolt
