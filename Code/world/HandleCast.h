#pragma once
// A strong handle of a derived registered class taken from an object handle:
// the null handle when the object is not of T's type.
#include "types/Object.h"

template <class T>
SmartPtr<T> HandleCast(const SmartPtr<Object>& handle) {
    if (!ObjectCast<T>(handle.Get())) return SmartPtr<T>();
    return WeakPtr<T>(handle.GetNode()).Lock();
}
