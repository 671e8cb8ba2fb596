#pragma once
// Type categories: what kind of placed object a type is, as a 32-bit word,
// for level building, the region manager and editor commands. One table,
// built on first use, gives a word to a fixed list of types (by path); any
// other type answers with the word of its nearest listed ancestor, or with
// the default word.
//
// Bits tested by their users:
//   kTypeCategoryEditorOnly  0x100    objects used only while editing or
//                                     building (the level graphics builder,
//                                     the region manager)
//   kTypeCategoryHintable    0x1000   cleared for layers (objective-hint
//                                     editor commands)
//   kTypeCategoryContainer   0x10000  containers of other objects (groups,
//                                     layers, prefabs)
// The table lives on the main thread.
#include "Base/Array.h"
#include "Base/Types.h"

class ObjectType;

constexpr uint32 kTypeCategoryDefault = 0x96EE;
constexpr uint32 kTypeCategoryEditorOnly = 0x100;
constexpr uint32 kTypeCategoryHintable = 0x1000;
constexpr uint32 kTypeCategoryContainer = 0x10000;

struct TypeCategoryEntry {
    const ObjectType* type;  // null for rows whose type is not registered
    uint32 categories;
};

using TypeCategoryTable = HeapArray<TypeCategoryEntry, BaseHeap>;

// One row of the fixed table: the type's path, then the change applied to
// the entry's word: word = set when `assign` is true, otherwise
// word = (word | set) & ~clear.
struct TypeCategoryRow {
    const char* path;
    bool assign;
    uint32 set;
    uint32 clear;
};

// The fixed rows, in order, and their count.
const TypeCategoryRow* GetTypeCategoryRows(uint32& count);

// Fills the table from the rows (each type found by path in the registry; a
// missing type's row adds or changes the one entry keyed by null), then
// builds every registered type of the table. Replaces what the table held.
void BuildTypeCategories();
// Empties the table; the next query builds it again (after new types were
// registered, for instance).
void ResetTypeCategories();
const TypeCategoryTable& GetTypeCategories();

// The entry of the type or of its nearest listed ancestor; null when none
// (and for a null type). Builds the table when it is empty.
const TypeCategoryEntry* FindTypeCategoryEntry(const ObjectType* type);
// The word of the type: its entry's, else kTypeCategoryDefault.
uint32 GetTypeCategories(const ObjectType* type);
// True when the type's word and the mask share a bit.
bool TypeHasCategory(const ObjectType* type, uint32 mask);
