#pragma once
// GameState ("/NE/Types/GameRules/GameState"): the replicated state of a game
// that the game rules keep. The region hands it its world and the rules.
// Abstract: the game's own state classes derive from it.
#include "types/TypeDecl.h"

class Context;

class GameState : public Object {
    NS_DECLARE_CLASS(GameState, Object)
public:
    GameState() = default;
    ~GameState() override = default;
    void SetContext(const WeakPtr<Context>& world) { mContext = world; }
    Context* GetContext() const { return mContext.Get(); }

private:
    WeakPtr<Context> mContext;
};

inline ObjectType* GameState::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<GameState, true>("/NE/Types/GameRules/", "GameState", &Object::GetTypeDesc);
}
