// The family configuration element: which file a family comes from.
#include "FamilyConfigImpl.h"

#include <QDir>
#include <QFileInfo>

namespace qolt::model_detail {

// Stores the path of a family's file and resolves it on request. An absolute path is returned as
// stored; a relative one is taken from the folder of the given document, else of the element's
// own. With a document in /p/a.x, "../f/d.y" becomes /f/d.y.
std::wstring FamilyConfigImpl::GetFamilyDocumentPath(const IDocument* document) const
{
    if (m_path.empty())
        return {};
    const QString stored = Q(m_path);
    if (QFileInfo(stored).isAbsolute())
        return m_path;
    const IDocument* base = document ? document : GetDocument();
    const std::wstring file = base ? base->GetFilePath() : std::wstring();
    // A document without a file path has no folder, so the current directory stands in.
    const QString folder = file.empty() ? QDir::currentPath() : QFileInfo(Q(file)).absolutePath();
    return W(QDir::cleanPath(QDir(folder).absoluteFilePath(stored)));
}

void FamilyConfigImpl::SetFamilyDocumentPath(const std::wstring& path)
{
    // Setting the same path again does not touch the element.
    if (path == m_path)
        return;
    Touch();
    m_path = path;
}

void FamilyConfigImpl::SaveState(QCborMap& map) const { map.insert(QLatin1String("familyFile"), Q(m_path)); }

void FamilyConfigImpl::LoadState(CborReader& reader) { m_path = reader.Str("familyFile"); }

} // namespace qolt::model_detail

namespace qolt {

using namespace model_detail;

IFamilyConfigElement* IFamilyConfigElement::GetFamilyConfigElementByName(const IDocument* document, const std::wstring& name)
{
    return FirstNamedIn<FamilyConfigImpl>(document, ElementKind::FamilyConfig, name);
}

} // namespace qolt
