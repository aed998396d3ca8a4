// qolt::IApplication: the documents open in this process.
#pragma once
#include <string>
#include <vector>

namespace qolt {

class IDocument;
enum class DocumentKind : int;

// The documents open in this process. It owns them; a document pointer is valid until
// CloseDocument. GUI thread only.
class IApplication {
public:
    virtual ~IApplication() = default;

    // The process-wide application; null only after Shutdown in tests.
    static IApplication* Get();

    // Open documents, oldest first.
    virtual std::vector<IDocument*> GetDocuments() const = 0;

    // A new empty document: a project, or a family document with one empty family definition.
    virtual IDocument* NewDocument(DocumentKind kind) = 0;
    // Opens a project (".cvproj") or family (".cvfam") file; the kind follows the file's
    // content, not its name. Null with errorText filled when the file is missing, corrupt,
    // truncated or of another version; nothing is opened then.
    virtual IDocument* OpenDocument(const std::wstring& path, std::wstring* errorText) = 0;
    // Closes and destroys the document (unsaved changes are lost); removes its temporary folder.
    virtual bool CloseDocument(IDocument* document) = 0;
    // Closes every document.
    virtual void CloseAllDocuments() = 0;
};

} // namespace qolt
