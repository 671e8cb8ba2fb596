#pragma once
// HudStatus ("/NE/Types/Engine/HudStatus"): what a player's HUD shows besides
// the movie itself: a status text and the list of action prompts the
// game-action chooser fills each frame. The HUD movie reads it; this class
// only keeps the values.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "types/TypeDecl.h"

// One line of the prompt list.
struct PromptEntry {
    String mText;
    ObjectType* mIcon = nullptr;
    SmartPtr<Object> mAction;
    int32 mPriority = 0;
    bool mIsWeapon = false;
    bool mAlternate = false;
};

class HudStatus : public Object {
    NS_DECLARE_CLASS(HudStatus, Object)
public:
    HudStatus() = default;
    // Clears the values and the lists.
    virtual void Reset() {
        ++mResetCount;
        mText = String();
        ClearPrompts();
    }
    // Empties the prompt list and drops the two prompt resources.
    virtual void ClearPrompts() {
        mPrompts.Clear();
        mPromptIcons[0] = nullptr;
        mPromptIcons[1] = nullptr;
    }
    virtual void AddPrompt(const PromptEntry& entry) { mPrompts.PushBack(entry); }

    const Array<PromptEntry>& GetPrompts() const { return mPrompts; }
    uint32 GetResetCount() const { return mResetCount; }

    String mText;
    ObjectType* mPromptIcons[2] = {nullptr, nullptr};

private:
    Array<PromptEntry> mPrompts;
    uint32 mResetCount = 0;
};

inline ObjectType* HudStatus::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<HudStatus, false>("/NE/Types/Engine/", "HudStatus", &Object::GetTypeDesc);
}
