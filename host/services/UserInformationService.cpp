// qolt::IUserInformationService: the signed-in user and this machine.
#include "qolt/IUserInformationService.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>

namespace qolt {

namespace {

// The machine identity must not leave the machine as it is: a keyed hash of it, with a key of
// this application, is stable for the machine and useless for telling other programs' ids.
std::string deriveDeviceNumber()
{
    // The first file that opens and is not blank wins; if neither does, the device number is an
    // empty string.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray id = f.readAll().trimmed();
        if (id.isEmpty())
            continue;
        // SHA-256 yields 32 bytes, of which the first 16 become 32 uppercase hex digits. The key
        // is part of the result, so changing its text would give each machine a new number.
        const QByteArray mac = QMessageAuthenticationCode::hash(id, QByteArrayLiteral("corvid device number"),
                                                                QCryptographicHash::Sha256)
                                   .left(16)
                                   .toHex()
                                   .toUpper();
        // The dashes give the 8-4-4-4-12 grouping of a UUID, 36 characters in total.
        return (mac.mid(0, 8) + '-' + mac.mid(8, 4) + '-' + mac.mid(12, 4) + '-' + mac.mid(16, 4) + '-' + mac.mid(20))
            .toStdString();
    }
    return std::string();
}

class UserInformationService : public IUserInformationService {
public:
    std::string GetGlobalId() const override { return m_globalId; }
    std::string GetUserAccount() const override { return m_userAccount; }
    std::string GetDeviceNumber() const override
    {
        // A separate flag marks the work as done, so an empty result is remembered too and the
        // files are not read again. The cache is mutable because this getter is const.
        if (!m_deviceNumberRead) {
            m_deviceNumber = deriveDeviceNumber();
            m_deviceNumberRead = true;
        }
        return m_deviceNumber;
    }
    void SetSignedInUser(const std::string& globalId, const std::string& userAccount) override
    {
        m_globalId = globalId;
        m_userAccount = userAccount;
    }
    void SignOut() override
    {
        m_globalId.clear();
        m_userAccount.clear();
    }

private:
    std::string m_globalId;
    std::string m_userAccount;
    mutable std::string m_deviceNumber;
    mutable bool m_deviceNumberRead = false;
};

} // namespace

IUserInformationService* IUserInformationService::Get()
{
    static UserInformationService service;
    return &service;
}

} // namespace qolt
