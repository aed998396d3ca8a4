// qolt::CommandParameters: the named parameters of a command run.
#pragma once
#include <map>
#include <string>
#include <variant>

namespace qolt {

// One value of a command parameter: text, integer, number or flag.
class CommandParameterValue {
public:
    CommandParameterValue() = default;
    CommandParameterValue(const std::wstring& v) : m_value(v) {}
    CommandParameterValue(const wchar_t* v) : m_value(std::wstring(v)) {}
    CommandParameterValue(long long v) : m_value(v) {}
    CommandParameterValue(int v) : m_value(static_cast<long long>(v)) {}
    CommandParameterValue(double v) : m_value(v) {}
    CommandParameterValue(bool v) : m_value(v) {}

    // The value as text (numbers and flags are formatted); "" for an empty value.
    std::wstring AsWString() const;
    long long AsInt() const;     // 0 unless an integer or a numeric text
    double AsDouble() const;
    bool AsBool() const;

    bool operator==(const CommandParameterValue& o) const { return m_value == o.m_value; }

private:
    std::variant<std::monostate, std::wstring, long long, double, bool> m_value;
};

// Named parameters of one command run.
using CommandParameters = std::map<std::wstring, CommandParameterValue>;

} // namespace qolt
