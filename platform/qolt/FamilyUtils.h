// qolt::FamilyUtils: loading a family file into a project, and its load options.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qolt {

class IDocument;
class IFamily;

// What loading does when the project already has a family of the file's name.
enum class FamilyFoundStrategy : int {
    // Keep both: the project's family and its instances stay as they are and the file comes in
    // as a new family under the first free name "<name>(2)", "<name>(3)", ...
    KeepBoth = 0,
    // Overwrite the family of that name: its data, types and shape are replaced, and its instances
    // are regenerated with the new shape (they keep their ids, positions and parameters).
    Overwrite = 1,
};

// Asked by the loader when the project already has a family of that name.
class IFamilyLoadOptions {
public:
    virtual ~IFamilyLoadOptions() = default;
    // True to load with *strategy, false to load nothing.
    virtual bool OnFamilyFound(const std::wstring& familyName, FamilyFoundStrategy* strategy) const = 0;
};

class FamilyLoadOptionsDefaultImpl : public IFamilyLoadOptions {
public:
    explicit FamilyLoadOptionsDefaultImpl(FamilyFoundStrategy strategy = FamilyFoundStrategy::KeepBoth)
        : m_strategy(strategy) {}
    bool OnFamilyFound(const std::wstring& familyName, FamilyFoundStrategy* strategy) const override;
    FamilyFoundStrategy GetStrategy() const { return m_strategy; }

private:
    FamilyFoundStrategy m_strategy;
};

// What to load. The two numbers are not used by this platform's loader and are -1 by convention;
// the callback, when set, hears the loaded family.
struct LoadFamilyInfos {
    LoadFamilyInfos() = default;
    LoadFamilyInfos(const std::wstring& path, std::int32_t index, std::int64_t sourceId,
                    std::function<void(IFamily*)> callback)
        : FilePath(path), Index(index), SourceId(sourceId), Callback(std::move(callback)) {}

    std::wstring FilePath;
    std::int32_t Index = -1;
    std::int64_t SourceId = -1;
    std::function<void(IFamily*)> Callback;
};

// What a load did.
struct LoadFamilyResult {
    bool overwritten = false;
    std::wstring familyName; // the name the family got ("<name>(2)" when kept beside another)
};

class FamilyUtils {
public:
    // Loads the family file into a project. Returns the loaded (new or overwritten) family, or
    // null with errorText filled (the file is missing, corrupt, of another version, or its name
    // is not a valid family name) or left empty (the options declined). Nothing changes on a
    // failure. Changes are recorded in the document's open transaction, if any.
    static IFamily* LoadFamily(IDocument* document, const LoadFamilyInfos& infos, std::wstring& errorText,
                               const IFamilyLoadOptions* options, LoadFamilyResult* result);
};

} // namespace qolt
