#pragma once
// The vocabulary of tool menus that every subsystem may contribute to: commands (with the
// key bindings that become "TOOLMENU_INPUT" bindings and the queries of the
// input recorder), conditions, menus that gather their commands, and the
// context handed to commands with its target view's shared objects.
//
// Until the editor support exists these are plain, do-nothing bases: a
// command has no key binding and does nothing, a condition is false.
#include <vector>

#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "types/Object.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"

// A strong handle of class T to the object of handle when it is of T's
// registered type; the null handle otherwise.
template <class T>
SmartPtr<T> ObjectHandleCast(const SmartPtr<Object>& handle) {
    if (!ObjectCast<T>(handle.Get())) return SmartPtr<T>();
    return WeakPtr<T>(handle.GetNode()).Lock();
}

// A new instance of type (through the registry) when it is of T's
// registered type; the null handle otherwise (or without a type).
template <class T>
SmartPtr<T> CreateInstanceOf(ObjectType* type) {
    SmartPtr<Object> object;
    if (type) ObjectTypeRegistry::Get().CreateInstance(object, type);
    return ObjectHandleCast<T>(object);
}

// The shared-object number under which the client publishes itself.
constexpr int32 kSharedObjectClient = 12;

// A view that commands run against; it keeps the shared objects that
// commands look up by number.
class ToolMenuView {
public:
    virtual ~ToolMenuView() = default;
    SmartPtr<Object> GetSharedObject(int32 number) const {
        for (const auto& entry : mShared)
            if (entry.first == number) return entry.second;
        return SmartPtr<Object>();
    }
    void SetSharedObject(int32 number, const SmartPtr<Object>& object) {
        for (auto& entry : mShared)
            if (entry.first == number) {
                entry.second = object;
                return;
            }
        mShared.emplace_back(number, object);
    }
    void ClearSharedObject(int32 number) { SetSharedObject(number, SmartPtr<Object>()); }

private:
    std::vector<std::pair<int32, SmartPtr<Object>>> mShared;
};

// What a command or condition is run with.
struct ToolMenuContext {
    WeakPtr<ToolMenuView> mTargetView;

    // The target view's shared object of that number; null without a view.
    SmartPtr<Object> GetSharedObject(int32 number) const {
        SmartPtr<ToolMenuView> view = mTargetView.Lock();
        return view ? view->GetSharedObject(number) : SmartPtr<Object>();
    }
};

class ToolMenuCommand : public Object {
    NS_DECLARE_CLASS(ToolMenuCommand, Object)
public:
    // Key sequences separated by spaces; empty when the command has none.
    virtual String GetKeyBinding() const { return mKeyBinding; }
    virtual void Execute(const ToolMenuContext& /*context*/) {}
    virtual bool IsChecked(const ToolMenuContext& /*context*/) const { return false; }
    // Queries of the input recorder.
    virtual bool IsValidForRecording() const { return true; }
    virtual bool HasPlaybackOverride() const { return false; }
    virtual bool HasReleaseEvent() const { return false; }

    String mKeyBinding;
};

class ToolMenuCondition : public Object {
    NS_DECLARE_CLASS(ToolMenuCondition, Object)
public:
    virtual bool IsTrue(const ToolMenuContext& /*context*/) const { return false; }
};

// A separator item of a menu; gathering skips it.
class ToolMenuSeparator : public Object {
    NS_DECLARE_CLASS(ToolMenuSeparator, Object)
};

class ToolMenu : public Object {
    NS_DECLARE_CLASS(ToolMenu, Object)
public:
    // Appends every command of the menu in order, descending into sub-menus
    // and skipping separators.
    void GatherCommands(std::vector<SmartPtr<ToolMenuCommand>>& out) const {
        for (const SmartPtr<Object>& item : mItems) {
            if (const ToolMenu* menu = ObjectCast<ToolMenu>(item.Get())) {
                menu->GatherCommands(out);
            } else if (ObjectCast<ToolMenuCommand>(item.Get())) {
                out.push_back(ObjectHandleCast<ToolMenuCommand>(item));
            }
        }
    }

    std::vector<SmartPtr<Object>> mItems;
};

inline ObjectType* ToolMenuCommand::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ToolMenuCommand, false>("/NE/Editor/ToolMenus/Commands/", "ToolMenuCommand",
                                                                  &Object::GetTypeDesc);
}
inline ObjectType* ToolMenuCondition::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ToolMenuCondition, false>("/NE/Editor/ToolMenus/Conditions/",
                                                                    "ToolMenuCondition", &Object::GetTypeDesc);
}
inline ObjectType* ToolMenuSeparator::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ToolMenuSeparator, false>("/NE/Editor/ToolMenus/Menus/", "ToolMenuSeparator",
                                                                    &Object::GetTypeDesc);
}
inline ObjectType* ToolMenu::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ToolMenu, false>("/NE/Editor/ToolMenus/Menus/", "ToolMenu",
                                                           &Object::GetTypeDesc);
}

// Appends the tool-menu base types (parents of the commands and conditions
// other modules register).
inline void AddToolMenuTypes(TypeList& list) {
    list.AddType(ToolMenuCommand::GetTypeDesc());
    list.AddType(ToolMenuCondition::GetTypeDesc());
    list.AddType(ToolMenuSeparator::GetTypeDesc());
    list.AddType(ToolMenu::GetTypeDesc());
}
