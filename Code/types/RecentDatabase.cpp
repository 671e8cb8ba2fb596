#include "types/RecentDatabase.h"

#include "Base/Log.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(RecentDatabase, Object, "/NE/Types/Base/")

namespace {
uint32 sRecentLevelChanges = 0;
}  // namespace

void RecentTable::Serialize(Archive& archive) {
    NS_PROPERTY_NAMED(archive, "typeName", typeName, "The type of items in this list");
    NS_PROPERTY_NAMED(archive, "items", items, "The names of the types in the list");
}

RecentDatabase::RecentDatabase() = default;

RecentDatabase::~RecentDatabase() { mTables.Clear(); }

void RecentDatabase::SerializeProperties(Archive& archive) {
    archive.BeginGroup("Object", 2);
    Object::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mHistorySize, "How many items to keep in the history.");
    NS_PROPERTY(archive, mTables, "The tables of items", PropBlocks());
}

const RecentTable* RecentDatabase::FindTable(Symbol typeName) const {
    for (const RecentTable& table : mTables)
        if (table.typeName == typeName) return &table;
    return nullptr;
}

bool RecentDatabase::AddRecent(Symbol typeName, const String& item) {
    if (item.IsEmpty()) return false;
    RecentTable* table = const_cast<RecentTable*>(FindTable(typeName));
    if (table) {
        auto& items = table->items;
        if (!items.IsEmpty() && items[0] == item) return false;
        for (size_t i = 1; i < items.Size(); ++i) {
            if (items[i] == item) {
                items.Erase(items.begin() + i);
                break;
            }
        }
    } else {
        mTables.PushBack(RecentTable());
        table = &mTables[mTables.Size() - 1];
        table->typeName = typeName;
    }
    table->items.InsertOne(table->items.begin(), item);
    if (table->items.Size() > mHistorySize) table->items.Resize(mHistorySize);
    return true;
}

SmartPtr<Object> GetRecentDatabase() {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* type = registry.FindOrCreateType(String(kRecentDatabasePath), RecentDatabase::GetTypeDesc(), 0, 0, false);
    if (!type) {
        gLogSys.Print(kLogError, "The recent-items database %s cannot be created", kRecentDatabasePath);
        return SmartPtr<Object>();
    }
    SmartPtr<Object> made;
    registry.CreateInstance(made, type, &gHeapBase);
    RecentDatabase* database = ObjectCast<RecentDatabase>(made.Get());
    if (!database) return SmartPtr<Object>();
    if (database->mHistorySize == RecentDatabase::kUnsetHistorySize)
        database->mHistorySize = RecentDatabase::kDefaultHistorySize;
    return made;
}

bool AddRecentItem(Symbol typeName, const String& item) {
    SmartPtr<Object> handle = GetRecentDatabase();
    RecentDatabase* database = ObjectCast<RecentDatabase>(handle.Get());
    if (!database || !database->AddRecent(typeName, item)) return false;
    if (typeName == Symbol("Level")) ++sRecentLevelChanges;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    String text;
    registry.GetObjectText(handle, text, ObjectTypeRegistry::kTextForPackage);
    registry.SetTypeText(database->GetType(), text, true);
    return true;
}

uint32 GetRecentLevelChangeCount() { return sRecentLevelChanges; }

bool SaveRecentDatabase() {
    ObjectType* type = ObjectTypeRegistry::Get().FindType(String(kRecentDatabasePath));
    if (!type || !type->mPackage) return false;
    return ObjectTypeRegistry::Get().SavePackage(type->mPackage);
}
