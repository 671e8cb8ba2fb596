#pragma once
// ObjectType: the descriptor of a registered class, or of a named instance (a
// named instance is a type whose parent is its class).
//
// This is the part of the descriptor that the core runtime uses: the class
// name, the scope path it is registered under, the parent type, the "named"
// flag, the type flags and the editor-info pointer. The type registry builds
// on it.
#include "Base/Types.h"

class ObjectType {
public:
    // Registering constructor: (scope path such as "/NE/Types/Engine/", class
    // name, parent type or null). The texts must live for the whole run.
    ObjectType(const char* scopePath, const char* className, ObjectType* parent);
    virtual ~ObjectType();

    ObjectType(const ObjectType&) = delete;
    ObjectType& operator=(const ObjectType&) = delete;

    const char* GetClassName() const { return mClassName; }
    const char* GetScopePath() const { return mScopePath; }
    ObjectType* GetParent() const { return mParent; }
    void SetParent(ObjectType* parent) { mParent = parent; }

    bool IsNamed() const { return mNamed; }
    void SetNamed(bool named) { mNamed = named; }

    uint32 GetFlags() const { return mFlags; }
    void SetFlags(uint32 flags) { mFlags = flags; }

    // Stores a pointer for tools (at start-up: the script-binding record).
    void SetEditorInfo(void* info) { mEditorInfo = info; }
    void* GetEditorInfo() const { return mEditorInfo; }

    // True when this type is type or derives from it (walks the parents).
    bool IsA(const ObjectType* type) const;

    // Scope path followed by class name into buffer (cut to fit, always
    // terminated when size > 0); returns the untruncated length.
    uint32 FormatPath(char* buffer, uint32 size) const;

protected:
    const char* mScopePath;
    const char* mClassName;
    ObjectType* mParent;
    void* mEditorInfo;
    uint32 mFlags;
    bool mNamed;
};
