#pragma once
#include <string>

namespace qolt {
class IDocument;
}

namespace cv {

class StructureFamilyUtils {
public:
    // True when the family's file can be opened. `nameOrPath` is a family name (its file is the
    // one its configuration element records in `document`) or, when it contains a path separator
    // or ends with ".cvfam", a file path. On false, message says why, for the user (Chinese).
    static bool ValidateFamilyFileExist(const qolt::IDocument* document, const std::wstring& nameOrPath,
                                        std::wstring& message);

    // True when `name` can name a family and its file: not empty, at most 100 characters, no
    // control characters or \ / : * ? " < > |, no leading or trailing blank or trailing dot, and
    // not "." or "..". The overload with a document also refuses a name the document already
    // gives a family. On false, message says why, for the user (Chinese).
    static bool IsFamilyNameValid(const std::wstring& name, std::wstring& message);
    static bool IsFamilyNameValid(const qolt::IDocument* document, const std::wstring& name, std::wstring& message);
};

} // namespace cv
