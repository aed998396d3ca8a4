// qolt::EditFamilySharedContent: the family-edit message content.
#include "qolt/EditFamilySharedContent.h"

#include "MessageWire.h"

// Carries four strings of a family edit over a QDataStream; Serialize and Deserialize must name
// them in the same order, since nothing in the stream labels them.
QOLT_REGISTER_NDB_CLASS(qolt, EditFamilySharedContent)

namespace qolt {

using namespace messages_detail;

void EditFamilySharedContent::Serialize(QDataStream& out) const
{
    Writer(out) << m_mainServiceGuid << m_mainDocumentPath << m_editFamilyFilePath << m_familyName;
}

bool EditFamilySharedContent::Deserialize(QDataStream& in)
{
    std::wstring guid, documentPath, familyFilePath, familyName;
    // Locals take the strings first, so a stream that ends midway leaves the object's old values
    // as they were.
    if (!(Reader(in) >> guid >> documentPath >> familyFilePath >> familyName).Ok())
        return false;
    m_mainServiceGuid = std::move(guid);
    m_mainDocumentPath = std::move(documentPath);
    m_editFamilyFilePath = std::move(familyFilePath);
    m_familyName = std::move(familyName);
    return true;
}

} // namespace qolt
