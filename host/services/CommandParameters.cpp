// qolt::CommandParameters: the named parameters of a command run.
#include "qolt/CommandParameters.h"

#include <QString>

namespace qolt {

std::wstring CommandParameterValue::AsWString() const
{
    struct V {
        std::wstring operator()(std::monostate) const { return {}; }
        std::wstring operator()(const std::wstring& s) const { return s; }
        std::wstring operator()(long long v) const { return std::to_wstring(v); }
        // Seventeen significant digits let a double survive the trip through text; 0.1 becomes
        // 0.10000000000000001.
        std::wstring operator()(double v) const { return QString::number(v, 'g', 17).toStdWString(); }
        std::wstring operator()(bool v) const { return v ? L"true" : L"false"; }
    };
    return std::visit(V{}, m_value);
}

long long CommandParameterValue::AsInt() const
{
    if (auto p = std::get_if<long long>(&m_value)) return *p;
    if (auto p = std::get_if<bool>(&m_value)) return *p ? 1 : 0;
    // The cast drops the fraction, so 2.9 gives 2 and -2.9 gives -2.
    if (auto p = std::get_if<double>(&m_value)) return static_cast<long long>(*p);
    if (auto p = std::get_if<std::wstring>(&m_value)) return QString::fromStdWString(*p).toLongLong();
    return 0;
}

double CommandParameterValue::AsDouble() const
{
    if (auto p = std::get_if<double>(&m_value)) return *p;
    if (auto p = std::get_if<long long>(&m_value)) return static_cast<double>(*p);
    if (auto p = std::get_if<std::wstring>(&m_value)) return QString::fromStdWString(*p).toDouble();
    return 0;
}

bool CommandParameterValue::AsBool() const
{
    if (auto p = std::get_if<bool>(&m_value)) return *p;
    // The match is exact: "True" and "yes" are false.
    if (auto p = std::get_if<std::wstring>(&m_value)) return *p == L"true" || *p == L"1";
    return AsInt() != 0;
}

} // namespace qolt
