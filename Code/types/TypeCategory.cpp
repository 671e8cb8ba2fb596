#include "types/TypeCategory.h"

#include "Base/String.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"

namespace {

// The types of the "Gloomwright" group are the editor's; a game build does
// not register them, and their rows then share the entry keyed by null,
// which no lookup reaches.
const TypeCategoryRow kRows[] = {
    {"/NE/Types/Gloomwright/CsgBrush", false, 0x110, 0x8000},
    {"/NE/Types/Gloomwright/CsgResult", true, 0x182, 0},
    {"/NE/Types/Engine/CsgZone", true, 0x2, 0},
    {"/NE/Types/Engine/DecalProjector", false, 0x100, 0},
    {"/NE/Types/Editor/EditInfo", false, 0x100, 0},
    {"/NE/Types/Engine/DynamicDecalProjector", false, 0, 0},
    {"/NE/Types/Base/Group", false, 0x10000, 0},
    {"/NE/Types/Engine/Layer", false, 0x12000, 0x1000},
    {"/NE/Types/GraphicsRes/MeshAggregate", false, 0, 0},
    {"/NE/Types/Gloomwright/NavMeshVolume", false, 0x100, 0},
    {"/NE/Types/Gloomwright/NavBuildStageVisualizer", false, 0x100, 0},
    {"/NE/Types/Npc/Hint", false, 0, 0},
    {"/NE/Types/Engine/LevelInfo", true, 0x82, 0},
    {"/NE/Types/Engine/Prefab", false, 0x16000, 0},
    {"/NE/Types/Gloomwright/BakingOptions", false, 0x100, 0},
    {"/NE/Types/Engine/LightProbe", false, 0x100, 0},
    {"/NE/Types/Navigation/CoverEvaluationProbe", false, 0x100, 0},
    {"/NE/Types/Navigation/TacticalMapPlane", false, 0x100, 0},
};

TypeCategoryTable& Table() {
    static TypeCategoryTable sTable;
    return sTable;
}

// The first entry whose type is not below the given address.
TypeCategoryEntry* LowerBound(TypeCategoryTable& table, const ObjectType* type) {
    TypeCategoryEntry* low = table.begin();
    size_t count = table.Size();
    while (count > 0) {
        const size_t half = count / 2;
        TypeCategoryEntry* mid = low + half;
        if (reinterpret_cast<uintptr>(mid->type) < reinterpret_cast<uintptr>(type)) {
            low = mid + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return low;
}

}  // namespace

const TypeCategoryRow* GetTypeCategoryRows(uint32& count) {
    count = uint32(sizeof(kRows) / sizeof(kRows[0]));
    return kRows;
}

void BuildTypeCategories() {
    TypeCategoryTable& table = Table();
    table.Clear();
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    for (const TypeCategoryRow& row : kRows) {
        const ObjectType* type = registry.FindType(String(row.path));
        TypeCategoryEntry* entry = LowerBound(table, type);
        if (entry == table.end() || entry->type != type) {
            entry = table.InsertOne(entry, TypeCategoryEntry{type, kTypeCategoryDefault});
        }
        if (row.assign)
            entry->categories = row.set;
        else
            entry->categories = (entry->categories | row.set) & ~row.clear;
    }
    for (const TypeCategoryEntry& entry : table) {
        if (entry.type) registry.BuildType(const_cast<ObjectType*>(entry.type));
    }
}

void ResetTypeCategories() { Table().Clear(); }

const TypeCategoryTable& GetTypeCategories() { return Table(); }

const TypeCategoryEntry* FindTypeCategoryEntry(const ObjectType* type) {
    TypeCategoryTable& table = Table();
    if (table.IsEmpty()) BuildTypeCategories();
    for (uint32 depth = 0; type && depth < ObjectType::kMaxTypeDepth; ++depth, type = type->GetParent()) {
        TypeCategoryEntry* entry = LowerBound(table, type);
        if (entry != table.end() && entry->type == type) return entry;
    }
    return nullptr;
}

uint32 GetTypeCategories(const ObjectType* type) {
    const TypeCategoryEntry* entry = FindTypeCategoryEntry(type);
    return entry ? entry->categories : kTypeCategoryDefault;
}

bool TypeHasCategory(const ObjectType* type, uint32 mask) { return (GetTypeCategories(type) & mask) != 0; }
