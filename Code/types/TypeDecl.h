#pragma once
// Declaring a registered class.
//
// In the class body (first line):
//
//     class Door : public Entity {
//         NS_DECLARE_CLASS(Door, Entity)
//     public:
//         ...
//     };
//
// In its source file:
//
//     NS_IMPLEMENT_CLASS(Door, Entity, "/NE/Types/Engine/")
//
// This gives Door::GetTypeDesc (the class's static descriptor, named "Door"
// in the scope "/NE/Types/Engine/", parent Entity's descriptor), the create
// operation (a Door made in the heap asked for, its type stored before the
// constructor runs, its self handle set) and the static initialiser that makes
// the descriptor at start-up. A class that cannot be made on its own (pure
// virtual, or no default constructor) automatically gets a descriptor without
// create operation (an abstract type); NS_IMPLEMENT_ABSTRACT_CLASS forces one.
// The module's registrar then appends Door::GetTypeDesc() to TypeList::Types
// (types/TypeList.h) and the registry takes it from there.
//
// Mistakes caught at compile time: a parent that is not a base of the class,
// a parent that differs from the one given to NS_DECLARE_CLASS, a class that
// did not declare its own GetTypeDesc, NS_DECLARE_CLASS naming another class.
// The macros leave the access at public.
#include <type_traits>

#include "types/Object.h"
#include "types/ObjectType.h"

namespace TypeDeclDetail {

template <class T>
inline constexpr bool kCreatable = !std::is_abstract_v<T> && std::is_default_constructible_v<T>;

template <class T, bool forceAbstract>
using Descriptor = std::conditional_t<kCreatable<T> && !forceAbstract, ClassType<T>, ObjectType>;

// Makes the descriptor on first use; parents are therefore always made
// before their children, whatever the order of static initialisation.
template <class T, bool forceAbstract>
ObjectType* MakeDescriptor(const char* scope, const char* className, ObjectType* (*parent)()) {
    static Descriptor<T, forceAbstract> sType(scope, className, parent ? parent() : nullptr);
    return &sType;
}

}  // namespace TypeDeclDetail

#define NS_TYPEDECL_CONCAT2(a, b) a##b
#define NS_TYPEDECL_CONCAT(a, b) NS_TYPEDECL_CONCAT2(a, b)

#define NS_DECLARE_CLASS(Class, Parent) \
public:                                 \
    using ThisClass = Class;            \
    using Super = Parent;               \
    static ObjectType* GetTypeDesc();   \
                                        \
public:

#define NS_IMPLEMENT_CLASS_IMPL(Class, Parent, ScopePath, ForceAbstract)                                        \
    static_assert(std::is_base_of_v<Parent, Class>, #Class " must derive from " #Parent);                     \
    static_assert(std::is_same_v<Class::ThisClass, Class>, "NS_DECLARE_CLASS of " #Class " names another class"); \
    static_assert(std::is_same_v<Class::Super, Parent>, "NS_DECLARE_CLASS of " #Class " names another parent");   \
    ObjectType* Class::GetTypeDesc() {                                                                          \
        return TypeDeclDetail::MakeDescriptor<Class, ForceAbstract>(ScopePath, #Class, &Parent::GetTypeDesc);   \
    }                                                                                                           \
    static ObjectType* const NS_TYPEDECL_CONCAT(sTypeDeclInit_, __COUNTER__) [[maybe_unused]] = Class::GetTypeDesc();

#define NS_IMPLEMENT_CLASS(Class, Parent, ScopePath) NS_IMPLEMENT_CLASS_IMPL(Class, Parent, ScopePath, false)
#define NS_IMPLEMENT_ABSTRACT_CLASS(Class, Parent, ScopePath) NS_IMPLEMENT_CLASS_IMPL(Class, Parent, ScopePath, true)
