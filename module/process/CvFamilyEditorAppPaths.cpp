// Where the family editor and tasklist are found.
#include "CvFamilyEditorAppPaths.h"

#include "qolt/DebugMessageMgr.h"
#include "qolt/FilePath.h"
#include "qolt/FilePathManager.h"
#include "qolt/LogManager.h"
#include "qolt/Win32Api.h"

#include <QFileInfo>

namespace cv {

// Works out folders and program names as plain strings, asking the system or the environment anew
// at each call. The executable's folder is the base for both the editor folder and the process
// lister; the replay log folder name is cut from what the log services report instead.
std::wstring CvFamilyEditorAppPaths::GetExecutableDirectory()
{
    // Zero-filled, so a call that writes nothing leaves an empty path and thus an empty folder.
    wchar_t moduleFileName[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, moduleFileName, MAX_PATH);
    const std::wstring path(moduleFileName);
    // This platform's separator; the trailing one stays, callers append the file name directly.
    const size_t separator = path.rfind(L'/');
    // For "/opt/app/host" the last separator is at index 8, so the first 9 characters,
    // "/opt/app/", are kept.
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

std::wstring CvFamilyEditorAppPaths::GetFamilyEditorDirectory()
{
    std::wstring dir = qEnvironmentVariable("CORVID_FAMILY_EDITOR_DIR").toStdWString();
    // An unset variable and an empty one both end here, which also keeps back() below off an empty
    // string.
    if (dir.empty())
        return GetExecutableDirectory();
    if (dir.back() != L'/')
        dir += L'/';
    return dir;
}

QString CvFamilyEditorAppPaths::GetTasklistProgram()
{
    const QString beside = QString::fromStdWString(GetExecutableDirectory()) + QStringLiteral("tasklist");
    const QFileInfo info(beside);
    if (info.isFile() && info.isExecutable())
        return beside;
    return QStringLiteral("tasklist");
}

bool CvFamilyEditorAppPaths::GetReplayLogFolderName(std::wstring& name)
{
    qolt::FilePathManager* pFilePathManager = qolt::FilePathManager::Get();
    QOLT_CHECK(pFilePathManager, L"pFilePathManager为空", return false);
    qolt::LogManager* pLogManager = qolt::LogManager::Get();
    QOLT_CHECK(pLogManager, L"pLogManager为空", return false);
    const std::wstring logsRoot = qolt::FilePath(pFilePathManager->GetLogsFolderPath()).GetFullPath();
    const std::wstring logsFolder = pLogManager->GetLogsFolder();
    // The cut goes by length alone: with the root "/logs/" (6 characters), "/logs/run7" gives
    // "run7". A folder no longer than the root gives an empty name, still with true; without the
    // size test, substr would throw for a shorter one.
    name = logsFolder.size() > logsRoot.size() ? logsFolder.substr(logsRoot.size()) : std::wstring();
    return true;
}

} // namespace cv
