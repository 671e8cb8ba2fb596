#pragma once
// RecentDatabase: per kind of item ("Level", a tool's object kind...), the
// names used most recently, newest first, so that menus can offer them
// again. There is one database: the named instance "/Configs/Editor.cfg/MRU"
// of the class "/NE/Types/Base/RecentDatabase"; adding an item writes the
// database's text back into its named type at once and marks the editor
// configuration package, so the history is saved with it.
//
//     HistorySize=16
//     Tables={
//         {
//             typeName=Level
//             items={
//                 "/NE/Levels/B.level",
//                 "/NE/Levels/A.level"
//             }
//         }
//     }
//
// Main thread only.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Archive;

// One list: the kind of its items and the items, newest first.
struct RecentTable {
    Symbol typeName;
    HeapArray<String, BaseHeap> items;

    void Serialize(Archive& archive);
};

class RecentDatabase : public Object {
    NS_DECLARE_CLASS(RecentDatabase, Object)
public:
    static constexpr uint32 kUnsetHistorySize = 0xFFFFFFFFu;
    static constexpr uint32 kDefaultHistorySize = 16;

    RecentDatabase();
    ~RecentDatabase() override;

    // The Object group, "mHistorySize", then "mTables" with a block per table.
    void SerializeProperties(Archive& archive) override;

    // Puts item at the front of the list of typeName (a table made at the end
    // of mTables when there is none), removing an older occurrence, and cuts
    // the list to mHistorySize. False (nothing changed) for an empty item or
    // an item already at the front.
    bool AddRecent(Symbol typeName, const String& item);

    // The table of the kind, or null.
    const RecentTable* FindTable(Symbol typeName) const;

    uint32 mHistorySize = kUnsetHistorySize;
    HeapArray<RecentTable, BaseHeap> mTables;
};

// The path of the one database.
constexpr const char* kRecentDatabasePath = "/Configs/Editor.cfg/MRU";

// The database, made from its named type (created when missing): a
// RecentDatabase, or the null handle when it cannot be made. An unset
// history size becomes 16.
SmartPtr<Object> GetRecentDatabase();

// Adds the item to the database and, when that changed it, stores the
// database's text into its named type with the configuration package marked
// for saving; items of the kind "Level" also raise the count of recent-level
// changes. Returns whether the database changed.
bool AddRecentItem(Symbol typeName, const String& item);

// The number of changes to the recent levels since start.
uint32 GetRecentLevelChangeCount();

// Writes the package of the database to its file now when it has unsaved
// changes. True when nothing was left unsaved.
bool SaveRecentDatabase();
