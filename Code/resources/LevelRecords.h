#pragma once
// The records that describe a level's objects without the objects: which
// class to create, with which property text, in which scope and under which
// instance number; the placement changes, overrides and state lists that
// travel with saved games, level changes and server-to-client messages.
//
// Serialised forms go through Archive, so one form serves binary archives,
// property texts and bit streams. Two list forms exist:
//   plain     uint32 count, then the elements (the level's cooked data);
//   property  list property info (kind 11), the count through
//             SerializeArraySize, each element in a block named "t"; loading
//             leaves the list unchanged when the archive has no such value.
// Loading either form grows the list one element at a time and stops at the
// first archive failure, so a damaged count never sizes the list.
#include "Base/Array.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Archive;
class ObjectType;

// One object of a level. A new record has no type, an empty text, the empty
// scope and instance -1.
struct ObjectRecord {
    ObjectType* type = nullptr;  // class or named instance to create
    String text;                 // property text (may borrow a level's text block)
    Symbol scope;                // ends with "/"; "/" at the top of a level
    int32 instanceNumber = -1;   // -1 when not assigned

    // "fso.type", "fso.text", "fso.scope", "fso.instanceNumber" (as uint32).
    void Serialize(Archive& archive);
};
using LevelObjectEntry = ObjectRecord;

// An object whose placement changed.
struct PlacedObjectRecord {
    ObjectType* type = nullptr;
    Vector position;
    Quaternion rotation;
    Symbol scope;
    int32 instanceNumber = -1;

    // "llo.type", "llo.position", "llo.rotation", "llo.scope",
    // "llo.instanceNumber" (as uint32).
    void Serialize(Archive& archive);
};
using MinimalSaveEntry = PlacedObjectRecord;

// One entry of a prefab's or layer's "Overrides" list: the full name of the
// object to change (scope, class name, instance number) and the property
// text applied to it. Shown as "Name" and "Properties".
struct ObjectOverride {
    String mName;
    String mProperties;

    void Serialize(Archive& archive);
};

// What changed in a running level.
struct LevelStateData {
    Array<ObjectRecord> savedObjects;        // objects whose state is carried over
    Array<PlacedObjectRecord> movedObjects;  // written by the save games themselves
    Array<ScopedName> deletedObjects;        // objects of the level that no longer exist

    void clear();
    bool isEmpty() const;
};
using LevelSaveState = LevelStateData;

// The state of a level with the level and its loading video (required bases
// "/NE/Types/GraphicsRes/Level" and the video texture class when registered).
struct LevelStateRecord {
    LevelStateData state;
    ObjectType* level = nullptr;
    ObjectType* loadingVideo = nullptr;

    // "ssd.savedObjects", "ssd.deletedObjects", then unnamed level and video.
    void Serialize(Archive& archive);
};

// A request to open a level. A new record is all empty, null and zero.
struct LevelOpenRecord {
    ObjectType* level = nullptr;
    ObjectType* loadingVideo = nullptr;
    String texts[2];
    LevelStateData state;
    uint16 value = 0;
    bool flags[3] = {false, false, false};

    // Unnamed level, video and texts; "ssd.savedObjects",
    // "ssd.deletedObjects"; then the uint16 and the three flags.
    void Serialize(Archive& archive);
};

// A level and a text.
struct LevelNameRecord {
    ObjectType* level = nullptr;
    String text;

    void Serialize(Archive& archive);
};

// Plain list forms (uint32 count, then the elements).
Archive& SerializeObjectRecordList(Archive& archive, Array<ObjectRecord>& list);
Archive& SerializeObjectOverrideList(Archive& archive, Array<ObjectOverride>& list);

// Property list forms, under the property name the caller set.
Archive& SerializeObjectRecordProperty(Archive& archive, Array<ObjectRecord>& list);
Archive& SerializeObjectOverrideProperty(Archive& archive, Array<ObjectOverride>& list);
Archive& SerializeScopedNameProperty(Archive& archive, Array<ScopedName>& list);

// The class "/NE/Types/GraphicsRes/Level" when registered (else null, which
// lets any type through).
ObjectType* FindLevelType();
