// cv::StructureFamilyUtils: family files and family names of a project.
#pragma once
#include <string>

namespace qolt {
class IDocument;
}

namespace cv {

class StructureFamilyUtils {
public:
    // False when the family's file is lost: it does not exist or cannot be read. `nameOrPath` is
    // a family name (its file is the one its configuration element records in `document`) or,
    // when it contains a path separator or ends with ".cvfam", a file path. A name without a
    // configuration element, or whose element records no path, names no file and passes (the
    // caller looks the element and its path up next). An empty name, or a name with no document
    // to look it up in, fails. On false, message says why, for the user (Chinese).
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
