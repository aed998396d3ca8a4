// The dialog's result in its one-line text form: what is written, what older texts read as, and
// that a written text reads back whole.
#include "NewInPlaceFamDlg.h"
#include "TestSupport.h"

#include "qolt/AssertionService.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/Guid.h"

#include <gtest/gtest.h>

using qolt::BuiltInCategoryUniIdentities;

namespace {

// Collects the assertion reports raised while an instance is alive, so a block sees just its own.
// The observer holds a pointer to this object, so the object must stay where it was constructed
// until it is destroyed.
class AssertionCapture {
public:
    AssertionCapture()
        : m_handle(qolt::AssertionService::AddObserver([this](const qolt::AssertionReport& r) { m_reports.push_back(r); }))
    {
    }
    // The body runs before the members are destroyed, so the observer is removed while m_reports
    // still exists.
    ~AssertionCapture() { qolt::AssertionService::RemoveObserver(m_handle); }
    const std::vector<qolt::AssertionReport>& Reports() const { return m_reports; }

private:
    int m_handle;
    std::vector<qolt::AssertionReport> m_reports;
};

// Goes through QString to UTF-8, so that wide text compares with the narrow literals here and
// stays readable in a failure message.
std::string Narrow(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

} // namespace

TEST(ExchangeDataText, WrittenFormIsNameCommaAndCategory)
{
    NewInPlaceFamDlgExchangeData fresh;
    std::wstring text;
    fresh.SaveToString(&text);
    // An untouched object writes an empty name, the comma, the zero GUID in braces and an empty
    // category name.
    EXPECT_EQ(Narrow(text), ",{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(fresh.m_levelId, qolt::ElementId::InvalidID);

    NewInPlaceFamDlgExchangeData data;
    data.m_familyName = L"柱帽 X";
    data.m_categoryUid = BuiltInCategoryUniIdentities::BICU_COLUMN_CAP;
    data.m_levelName = L"2F";
    data.m_levelId = qolt::ElementId(7);
    std::wstring appended = L"前文";
    data.SaveToString(&appended);
    // Appended to what the string held; the level is not part of the text.
    EXPECT_EQ(Narrow(appended), "前文柱帽 X,{7E99DDC6-75B0-F574-6526-F9080811475B}柱帽");

    data.SaveToString(nullptr); // nothing to write into: no effect, no crash
}

// Each row loads into an object that already holds other values, so a field with its old value
// afterwards shows that the load left it alone.
TEST(ExchangeDataText, ReadsOlderTextsAndReportsAMissingComma)
{
    struct Row {
        const char* name;
        std::wstring text;
        std::wstring familyName; // before: "旧名"
        qolt::Guid category;     // before: BICU_POINT_FAMILY
        std::size_t assertions;
        bool guidWarning;
    };
    const qolt::Guid pointFamily = BuiltInCategoryUniIdentities::BICU_POINT_FAMILY.GetGuid();
    const qolt::Guid columnCap = BuiltInCategoryUniIdentities::BICU_COLUMN_CAP.GetGuid();
    // The separator is checked but does not decide the rest: with ";" one assertion is reported,
    // yet the GUID after it is still read. A lone word becomes the name and keeps the old
    // category; empty or blank text changes neither. A malformed GUID gives a warning instead of
    // an assertion, and a missing one gives neither; both keep the old category.
    const Row rows[] = {
        {"comma as a word", L"柱帽X , {7E99DDC6-75B0-F574-6526-F9080811475B}柱帽", L"柱帽X", columnCap, 0, false},
        {"blank-separated, leading white space", L"  \t柱帽X\t,\n{7e99ddc6-75b0-f574-6526-f9080811475b}", L"柱帽X",
         columnCap, 0, false},
        {"wrong separator", L"柱帽X ; {7E99DDC6-75B0-F574-6526-F9080811475B}", L"柱帽X", columnCap, 1, false},
        {"one word", L"柱帽X", L"柱帽X", pointFamily, 1, false},
        {"empty", L"", L"旧名", pointFamily, 1, false},
        {"only blanks", L"   ", L"旧名", pointFamily, 1, false},
        {"category too short", L"柱帽X , {7E99DDC6}", L"柱帽X", pointFamily, 0, true},
        {"category not a GUID", L"柱帽X , {7E99DDC6-75B0-F574-6526-F9080811475Z}", L"柱帽X", pointFamily, 0, true},
        {"no category", L"柱帽X ,", L"柱帽X", pointFamily, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AssertionCapture assertions;
        corvid::test::DebugWarningCapture warnings;
        NewInPlaceFamDlgExchangeData data;
        data.m_familyName = L"旧名";
        data.m_categoryUid = BuiltInCategoryUniIdentities::BICU_POINT_FAMILY;
        data.m_levelName = L"2F";
        data.m_levelId = qolt::ElementId(7);

        data.LoadFromString(row.text);

        EXPECT_EQ(Narrow(data.m_familyName), Narrow(row.familyName));
        EXPECT_EQ(data.m_categoryUid.GetGuid(), row.category);
        EXPECT_EQ(Narrow(data.m_levelName), "2F");
        EXPECT_EQ(data.m_levelId, qolt::ElementId(7));
        // Fatal, because front() below needs a non-empty vector.
        ASSERT_EQ(assertions.Reports().size(), row.assertions);
        if (row.assertions)
            EXPECT_EQ(Narrow(assertions.Reports().front().condition), "dummy == L\",\"");
        // Compared for equality, so a warning in a row that expects none fails too.
        EXPECT_EQ(warnings.Contains(L"GuidUtils::FromString失败"), row.guidWarning);
    }
}

TEST(ExchangeDataText, WhatIsWrittenReadsBackWhole)
{
    const qolt::UniIdentity anotherCategory(qolt::Guid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}},
                                            L"名称里,{也有逗号}");
    struct Row {
        const char* name;
        std::wstring familyName;
        qolt::UniIdentity category;
    };
    // The separating comma has to be found among others. Splitting at the first ",{GUID}" would
    // cut the fourth name down to "x"; splitting at the last ",{" would land inside the category
    // name of the last row.
    const Row rows[] = {
        {"plain", L"柱帽X", BuiltInCategoryUniIdentities::BICU_COLUMN_CAP},
        {"blank inside", L"新 构件 1", BuiltInCategoryUniIdentities::BICU_STEP_INS},
        {"commas inside", L"a,b , c,", BuiltInCategoryUniIdentities::BICU_APROLL},
        {"looks like a written form", L"x,{7E99DDC6-75B0-F574-6526-F9080811475B}y", BuiltInCategoryUniIdentities::BICU_LINE_FAMILY},
        {"empty name, default category", L"", qolt::UniIdentity()},
        {"category name with comma and braces", L"构件", anotherCategory},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AssertionCapture assertions;
        NewInPlaceFamDlgExchangeData written;
        written.m_familyName = row.familyName;
        written.m_categoryUid = row.category;
        std::wstring text;
        written.SaveToString(&text);

        // Starts from defaults, so a non-default value found after the load can only have come
        // from the text.
        NewInPlaceFamDlgExchangeData read;
        read.LoadFromString(text);
        EXPECT_EQ(Narrow(read.m_familyName), Narrow(row.familyName));
        EXPECT_EQ(read.m_categoryUid.GetGuid(), row.category.GetGuid());
        EXPECT_EQ(Narrow(read.m_categoryUid.GetName()), Narrow(row.category.GetName()));
        EXPECT_TRUE(assertions.Reports().empty());
    }
}
