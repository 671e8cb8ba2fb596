// The per-frame costs of an avatar's game actions and of range queries:
// one chooser pass over a number of potential actions (every action bound
// to the same input, so each one is scored against the current best), and
// one sphere query handing out and returning a pooled result set.
#include <benchmark/benchmark.h>

#include "game/ContextAction.h"
#include "game/GameActions.h"
#include "physics/NullMgr.h"

namespace {

void Place(Entity& entity, float x, float z) {
    entity.mPosition.Set(Vector(x, 0, z, 1));
    entity.mRotation.Set(Quaternion(0, 0, 0, 1));
    entity.RebuildWorldMatrix();
}

void BM_ChooserPass(benchmark::State& state) {
    SmartPtr<GameActionData> data = NewObject<GameActionData>(GameActionData::GetTypeDesc());
    for (uint32 kind = 0; kind < 16; ++kind) data->mInputBindings[kind].PushBack(InputAction(26 + kind));
    SmartPtr<BaseAvatar> avatar = NewObject<BaseAvatar>(BaseAvatar::GetTypeDesc());
    avatar->mTakesPlayerInput = true;
    Place(*avatar, 0, 0);
    SmartPtr<GameActionController> controller = NewObject<GameActionController>(GameActionController::GetTypeDesc());
    controller->mGameActionData = data;
    controller->Init(avatar);
    std::vector<SmartPtr<ContextAction>> actions;
    for (int64_t i = 0; i < state.range(0); ++i) {
        SmartPtr<ContextAction> action = NewObject<ContextAction>(ContextAction::GetTypeDesc());
        action->mContextActionType = int32(i % 16);
        Place(*action, float(i % 7) - 3.0f, float(i % 5) + 1.0f);
        controller->AddPotentialAction(action);
        actions.push_back(action);
    }
    for (auto _ : state) controller->Update(1.0f / 30.0f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChooserPass)->Arg(4)->Arg(16)->Arg(64);

class ListPhysics : public NullMgr {
public:
    void OverlapSphere(const Vector&, float, Array<SmartPtr<Object>>& out, uint32, int32) override {
        for (const SmartPtr<Object>& hit : mAnswer) out.PushBack(hit);
    }
    std::vector<SmartPtr<Object>> mAnswer;
};

void BM_RangeQuery(benchmark::State& state) {
    SmartPtr<ListPhysics> physics = NewObject<ListPhysics>(NullMgr::GetTypeDesc());
    for (int64_t i = 0; i < state.range(0); ++i) physics->mAnswer.push_back(NewObject<Entity>(Entity::GetTypeDesc()));
    SmartPtr<RangeSearchingSrvc> service = NewObject<RangeSearchingSrvc>(RangeSearchingSrvc::GetTypeDesc());
    service->Bind(WeakPtr<PhysicsMgr>(physics.GetNode()));
    for (auto _ : state) {
        RangeSearchResults results;
        service->FindAll(results, Vector(0, 0, 0, 1), 10.0f, Entity::GetTypeDesc(), 0, 0);
        benchmark::DoNotOptimize(results.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RangeQuery)->Arg(8)->Arg(32)->Arg(128);

}  // namespace
