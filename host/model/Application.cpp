// qolt::IApplication: the open documents, opening and saving project files.
#include "Elements.h"
#include "FileEnvelope.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/FilePath.h"
#include "qolt/IApplication.h"
#include "qolt/ICategoryLibrary.h"
#include "qolt/TranslatorManager.h"

#include "cv/CorVidCategoryUniIdentities.h"

#include <algorithm>

namespace qolt::model_detail {

// Keeps the open documents in one list for the whole process and creates, opens and closes them;
// it also serves a fixed table of categories and two lookups on a document. Opening first tries to
// stream a project and otherwise reads the whole file, which covers families too and gives the
// error texts. A document joins the list only when it is fully built, and the list owns it, so the
// raw pointers handed out hold until that document is closed.
const char* ProjectFormatName();
int ProjectFormatVersion();
const char* FamilyFormatName();

namespace {

class ApplicationImpl final : public IApplication {
public:
    // The vector is a snapshot of borrowed pointers in list order; later opening or closing does
    // not update it.
    std::vector<IDocument*> GetDocuments() const override
    {
        std::vector<IDocument*> documents;
        for (const auto& d : m_documents)
            documents.push_back(d.get());
        return documents;
    }

    IDocument* NewDocument(DocumentKind kind) override
    {
        const bool family = kind == DocumentKind::Family;
        // Each kind has its own counter, which never goes down: after two new projects, closing
        // the second still gives the next one the number 3.
        const int n = family ? ++m_familyCount : ++m_projectCount;
        auto doc = NewOwner<DocumentImpl>(kind, (family ? L"族" : L"项目") + std::to_wstring(n));
        // A family document starts with its definition element, whose id comes from the document,
        // so the document has to exist first.
        if (family) {
            auto definition = NewOwner<FamilyDefinitionImpl>(doc.get(), doc->NewId());
            definition->Basic().Assign(L"", BuiltInCategoryUniIdentities::BICU_FAMILY_DEFINITION);
            doc->Add(std::move(definition));
        }
        // Comes after the definition is added, so that a new document starts out as saved.
        doc->MarkSaved();
        m_documents.push_back(std::move(doc));
        return m_documents.back().get();
    }

    IDocument* OpenDocument(const std::wstring& path, std::wstring* errorText) override
    {
        OwnerPtr<DocumentImpl> doc;
        // False means the file could not be read at all and errorText is set. True with an empty
        // doc means the whole-file route has to decide.
        if (!OpenProjectStreamed(path, doc, errorText))
            return nullptr;
        if (!doc)
            doc = OpenWhole(path, errorText);
        if (!doc)
            return nullptr;
        // Set here for both routes, since neither of them gives the document its path.
        doc->SetFilePath(FilePath(path).GetFullPath());
        doc->MarkSaved();
        m_documents.push_back(std::move(doc));
        return m_documents.back().get();
    }

    bool CloseDocument(IDocument* document) override
    {
        const auto it = std::find_if(m_documents.begin(), m_documents.end(),
                                     [&](const OwnerPtr<DocumentImpl>& d) { return d.get() == document; });
        if (it == m_documents.end())
            return false;
        // The document leaves the list before it is destroyed at the end of the scope, so code
        // running during its destruction no longer finds it among the open ones.
        OwnerPtr<DocumentImpl> doomed = std::move(*it);
        m_documents.erase(it);
        return true;
    }

    void CloseAllDocuments() override
    {
        // Closes from the back, one at a time, and looks at the list afresh on each turn; as in
        // CloseDocument, each document is off the list before it dies.
        while (!m_documents.empty()) {
            OwnerPtr<DocumentImpl> doomed = std::move(m_documents.back());
            m_documents.pop_back();
        }
    }

private:
    // A project file in the writer's layout, its elements read from the file one at a time and
    // the checksum taken as the content goes by. Null without an error text when the file must be
    // read whole instead: not such a project, or any failure, which the whole-file reader then
    // words as it always has (the checksum before the body). False with errorText when the file
    // cannot be read at all.
    static bool OpenProjectStreamed(const std::wstring& path, OwnerPtr<DocumentImpl>& doc, std::wstring* errorText)
    {
        WrappedFileReader file;
        switch (file.Open(path, ProjectFormatName(), ProjectFormatVersion(), errorText)) {
        case WrappedFileReader::Opened::Failed:
            return false;
        case WrappedFileReader::Opened::ReadWhole:
            return true;
        case WrappedFileReader::Opened::Streamed:
            break;
        }
        doc = NewOwner<DocumentImpl>(DocumentKind::Project, std::wstring());
        QString error;
        const bool loaded = doc->LoadBody(file.Content(), &error);
        // The checksum is asked for only after LoadBody has drawn the content through. On either
        // failure the half-loaded document is dropped and error goes unused, because the empty doc
        // sends the caller to OpenWhole.
        if (!file.ChecksumMatches() || !loaded)
            doc.reset();
        return true;
    }

    // Chooses by the format name found in the bytes: a family goes to FamilyFile, anything else is
    // unwrapped as a project.
    static OwnerPtr<DocumentImpl> OpenWhole(const std::wstring& path, std::wstring* errorText)
    {
        QByteArray bytes;
        if (!ReadWholeFile(path, bytes, errorText))
            return nullptr;
        OwnerPtr<DocumentImpl> doc;
        if (PeekFormat(bytes) == QLatin1String(FamilyFormatName())) {
            FamilyFileData data;
            // FamilyFile reads by path again; the bytes loaded above served only to tell the
            // format.
            if (!FamilyFile::Read(path, data, errorText))
                return nullptr;
            doc = NewOwner<DocumentImpl>(DocumentKind::Family, std::wstring());
            auto definition = NewOwner<FamilyDefinitionImpl>(doc.get(), doc->NewId());
            definition->Basic().Assign(FilePath(path).GetFileNameWithoutExtension(),
                                       BuiltInCategoryUniIdentities::BICU_FAMILY_DEFINITION);
            definition->InitData(std::move(data));
            doc->Add(std::move(definition));
            return doc;
        }
        QByteArray body;
        if (!UnwrapFileContent(bytes, path, ProjectFormatName(), ProjectFormatVersion(), body, errorText))
            return nullptr;
        doc = NewOwner<DocumentImpl>(DocumentKind::Project, std::wstring());
        QString error;
        ContentStream content(body);
        // The sizes are checked first and LoadBody runs only on a body that passed; whichever step
        // fails, its reason goes into the message below.
        if (!CheckCborSizes(body, error) || !doc->LoadBody(content, &error)) {
            if (errorText)
                *errorText = W(QStringLiteral("项目文件内容无效：%1（%2）").arg(Q(path), error));
            return nullptr;
        }
        return doc;
    }

    std::vector<OwnerPtr<DocumentImpl>> m_documents;
    int m_projectCount = 0;
    int m_familyCount = 0;
};

// A category's display names. The Chinese name is the identity's own; the English one is
// shown when the interface language is English.
class Category final : public ICategory {
public:
    Category(const UniIdentity& uid, const wchar_t* english) : m_uid(uid), m_english(english) {}
    const UniIdentity& GetUniIdentity() const override { return m_uid; }
    // The language is asked for on each call, so names follow a change of interface language
    // without rebuilding the library.
    const std::wstring& GetName() const override { return InEnglish() ? m_english : m_uid.GetName(); }

private:
    static bool InEnglish()
    {
        const std::wstring language = TranslatorManager::Get()->GetLanguage();
        // Searching backwards from position 0 tests the prefix only: "en" and "en_US" count as
        // English, "enm" does not.
        return language == L"en" || language.rfind(L"en_", 0) == 0;
    }

    UniIdentity m_uid;
    std::wstring m_english;
};

// The table is filled once in the constructor and not changed afterwards, so the category pointers
// it hands out live as long as the library.
class CategoryLibrary final : public ICategoryLibrary {
public:
    CategoryLibrary()
    {
        using Q = BuiltInCategoryUniIdentities;
        using C = cv::CorVidCategoryUniIdentities;
        const std::pair<const UniIdentity*, const wchar_t*> categories[] = {
            {&Q::BICU_POINT_FAMILY, L"Point family"},
            {&Q::BICU_COLUMN_CAP, L"Column cap"},
            {&Q::BICU_COLUMN_SUPPORT, L"Column support"},
            {&Q::BICU_STEP_INS, L"Steps"},
            {&Q::BICU_LINE_FAMILY, L"Customised-profile line component"},
            {&Q::BICU_PRESSURE_TOP, L"Coping"},
            {&Q::BICU_APROLL, L"Apron"},
            {&Q::BICU_ELEVATION, L"Elevation"},
            {&Q::BICU_NEW_ELEVATION, L"Storey"},
            {&Q::BICU_MODEL_VIEW, L"View"},
            {&Q::BICU_GRAPHICS_STYLE, L"Graphics style"},
            {&Q::BICU_GRAPHICS_MATERIAL, L"Material"},
            {&Q::BICU_FAMILY_CONFIG, L"Family configuration item"},
            {&Q::BICU_SHARED_GEOMETRY, L"Shared geometry"},
            {&Q::BICU_FAMILY_DEFINITION, L"Family definition"},
            {&Q::BICU_STRUCTURAL_COLUMN, L"Column"},
            {&Q::BICU_STRUCTURAL_BEAM, L"Beam"},
            {&Q::BICU_FLOOR, L"Floor slab"},
            {&C::BICU_CONCRETE_INDEPENDENT_FOUNDATION, L"Concrete independent foundation"},
            {&C::BICU_CONCRETE_PILE_FOUNDATION, L"Concrete pile foundation"},
            {&C::BICU_CONCRETE_PILE_FOUNDATION_CAP, L"Concrete pile cap"},
            {&C::CV_RETAINING_PILE, L"Retaining pile"},
            {&C::CV_SUPPORT_COLUMN, L"Support column"},
        };
        // Each Category copies the identity and the name, so none depends on the local table.
        for (const auto& [uid, english] : categories)
            m_categories.push_back(NewOwner<Category>(*uid, english));
    }

    // A linear search that returns null for an identity the table lacks.
    const ICategory* GetCategory(const UniIdentity& uid) const override
    {
        for (const auto& c : m_categories) {
            if (c->GetUniIdentity() == uid)
                return c.get();
        }
        return nullptr;
    }

    std::vector<const ICategory*> GetAllCategories() const override
    {
        std::vector<const ICategory*> all;
        for (const auto& c : m_categories)
            all.push_back(c.get());
        return all;
    }

private:
    std::vector<OwnerPtr<Category>> m_categories;
};

} // namespace

} // namespace qolt::model_detail

namespace qolt {

IApplication* IApplication::Get()
{
    // Built on the first call; the language guarantees that this happens once even if threads race
    // for it.
    static model_detail::ApplicationImpl application;
    return &application;
}

ICategoryLibrary* ICategoryLibrary::Get(const IDocument* document)
{
    // One library serves all documents; the argument only decides between it and null.
    static model_detail::CategoryLibrary library;
    return document ? &library : nullptr;
}

std::wstring DocumentPathUtils::GetTempDirectoryPath(const IDocument* document)
{
    // Without a document the result is an empty string, as in GetProjectFileName.
    model_detail::DocumentImpl* doc = model_detail::Impl(document);
    return doc ? doc->TempDirectory() : std::wstring();
}

std::wstring DocumentPathUtils::GetProjectFileName(const IDocument* document)
{
    return document ? document->GetName() : std::wstring();
}

} // namespace qolt
