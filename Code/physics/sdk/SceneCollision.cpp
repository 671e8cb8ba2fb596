#include "physics/sdk/SceneCollision.h"

namespace {

// Groups that keep colliding with the groups outside this list.
bool IsInteractingGroup(uint16 group) {
    switch (group) {
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 23:
        return true;
    default:
        return false;
    }
}

}  // namespace

void ConfigureSceneCollision(SdkScene& scene) {
    scene.SetFilterOps(SDK_FILTEROP_AND, SDK_FILTEROP_AND, SDK_FILTEROP_AND);
    scene.SetFilterBool(false);
    const SdkGroupsMask constant{0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    scene.SetFilterConstant0(constant);
    scene.SetFilterConstant1(constant);

    scene.SetActorGroupPairFlags(0, 1, kReportedPairFlags);
    scene.SetActorGroupPairFlags(1, 1, kReportedPairFlags);

    // Distinct groups below 32 stop colliding unless one of them interacts.
    for (uint16 i = 0; i < 32; ++i)
        for (uint16 j = uint16(i + 1); j < 32; ++j)
            if (!IsInteractingGroup(i) && !IsInteractingGroup(j)) scene.SetGroupCollisionFlag(i, j, false);
    static const uint16 kOff[][2] = {{9, 5},   {10, 5},  {11, 5},  {12, 5},  {13, 5},  {4, 5},  {4, 9},
                                     {4, 10},  {4, 11},  {4, 12},  {4, 13},  {23, 23}, {6, 6},  {7, 7},
                                     {8, 8},   {9, 9},   {10, 10}, {11, 11}, {12, 12}, {13, 13}};
    for (const auto& pair : kOff) scene.SetGroupCollisionFlag(pair[0], pair[1], false);
    // Group 9 keeps colliding with itself.
    scene.SetGroupCollisionFlag(9, 9, true);
}
