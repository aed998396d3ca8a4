// qolt::DocumentPathUtils: an open document's private temporary folder.
#pragma once
#include <string>

namespace qolt {

class IDocument;

class DocumentPathUtils {
public:
    // A private folder (mode 0700) of this open document below the runtime folder, created on
    // first use and removed when the document closes. The text is the same for every call while
    // the document is open and differs between open documents, so it identifies the project in
    // cross-process conversations. Empty for a null document or when the folder cannot be made.
    static std::wstring GetTempDirectoryPath(const IDocument* document);
    // The document's file name with its extension ("Tower.cvproj"), or its provisional title
    // when it was never saved. Empty for a null document.
    static std::wstring GetProjectFileName(const IDocument* document);
};

} // namespace qolt
