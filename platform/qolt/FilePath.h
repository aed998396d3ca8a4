// qolt::FilePath: file-system paths as wide text.
#pragma once
#include <string>

namespace qolt {

// A file-system path as wide text. Both '/' and '\\' are separators when a path is taken apart.
class FilePath {
public:
    FilePath() = default;
    explicit FilePath(const std::wstring& path) : m_path(path) {}

    const std::wstring& GetPath() const { return m_path; }
    // Absolute, cleaned form (no "." or ".." parts); the path itself if it is empty.
    std::wstring GetFullPath() const;
    std::wstring GetFileName() const;
    std::wstring GetFileNameWithoutExtension() const;
    std::wstring GetExtension() const;          // with the dot, "" if none
    std::wstring GetDirectoryName() const;      // without the trailing separator

    // Joins with exactly one separator between the parts ('/' unless the first part already
    // ends with a separator, which is then kept as it is).
    static std::wstring Combine(const std::wstring& first, const std::wstring& second);

private:
    std::wstring m_path;
};

} // namespace qolt
