// qolt::NdbObject: the serialisable content classes and their registry.
#pragma once
#include "qolt/OwnerPtr.h"
#include <functional>
#include <string>
#include <vector>

class QDataStream;

namespace qolt {

class NdbObject;

// The identity of a content class: its registered name. ClassType() of each class returns the
// one instance of its tag; T ties the tag to the class so that QueryObject answers a T*.
class NdbClassType {
public:
    explicit NdbClassType(const wchar_t* name) : m_name(name) {}
    const std::wstring& GetName() const { return m_name; }
    bool operator==(const NdbClassType& o) const { return m_name == o.m_name; }

private:
    std::wstring m_name;
};

template <typename T>
class NdbClassTypeOf : public NdbClassType {
public:
    using NdbClassType::NdbClassType;
};

// Base of every object that crosses the channel. Serialisation uses QDataStream at the
// channel's fixed stream version; Deserialize must treat the bytes as hostile: it checks the
// stream status after every read and never trusts a count beyond the bytes that remain.
class NdbObject {
public:
    virtual ~NdbObject() = default;

    virtual const NdbClassType& GetClassType() const = 0;
    virtual void Serialize(QDataStream& out) const = 0;
    // False when the bytes do not make a valid object; the object is then left unspecified.
    virtual bool Deserialize(QDataStream& in) = 0;

    // The object as T when it is exactly of class T, else null.
    template <typename T>
    T* QueryObject(const NdbClassTypeOf<T>& type)
    {
        return GetClassType() == type ? static_cast<T*>(this) : nullptr;
    }
    template <typename T>
    const T* QueryObject(const NdbClassTypeOf<T>& type) const
    {
        return GetClassType() == type ? static_cast<const T*>(this) : nullptr;
    }
};

class NdbObjectSchematic : public NdbObject {};
class RpcSharedObject : public NdbObjectSchematic {};

// Class name -> factory. Every content class registers itself at load time
// (QOLT_REGISTER_NDB_CLASS in its source file). Thread-safe.
class NdbClassRegistry {
public:
    using Factory = std::function<OwnerPtr<NdbObject>()>;

    static NdbClassRegistry& Instance();

    bool Register(const std::wstring& name, Factory factory);
    // A new default object of that class, or null for an unknown name.
    OwnerPtr<NdbObject> Create(const std::wstring& name) const;
    bool IsKnown(const std::wstring& name) const;
    std::vector<std::wstring> Names() const;

private:
    NdbClassRegistry() = default;
};

} // namespace qolt

// Declares ClassType() and the class-type override inside a content class.
#define QOLT_NDB_CLASS(Class)                                                 \
public:                                                                       \
    static const ::qolt::NdbClassTypeOf<Class>& ClassType();                  \
    const ::qolt::NdbClassType& GetClassType() const override { return ClassType(); }

// Defines ClassType() and registers the class; use once in the class's source file.
#define QOLT_REGISTER_NDB_CLASS(Namespace, Class)                                        \
    const ::qolt::NdbClassTypeOf<Namespace::Class>& Namespace::Class::ClassType()        \
    {                                                                                    \
        static const ::qolt::NdbClassTypeOf<Namespace::Class> type(L"" #Namespace "::" #Class); \
        return type;                                                                     \
    }                                                                                    \
    namespace {                                                                          \
    const bool registered_##Class = ::qolt::NdbClassRegistry::Instance().Register(       \
        Namespace::Class::ClassType().GetName(),                                         \
        [] { return ::qolt::OwnerPtr<::qolt::NdbObject>(new Namespace::Class()); });     \
    }
