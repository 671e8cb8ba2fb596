#pragma once
// Description texts of the editor views: what is selected (a live object, a
// named type or a package) written as property text for the editor, and the
// text the user edits applied back.
//
// An object's description is its property text followed by a second
// document listing, port by port, the other ends of its port connections,
// so connections are edited as text like any property:
//
//     OnOpened={
//         {Lamp3,TurnOn},
//         {/Levels/Other/Door1,Close}
//     }
//     Open={}
//
// Each port is one property named after it whose value is a list of
// {object name, port name} pairs; names in the described object's scope are
// written without it. Applying a text replaces the connections of every port
// it names (an empty list "{}" disconnects the port) and leaves ports it does
// not name as they were; links naming a missing object or port are dropped.
//
// A named type's description is the text of an instance of the type, after
// its parent ("Derives From", annotated text only) and its type flags; a
// package's is its own property block.
#include <vector>

#include "Base/Seam.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/NameResolveArchive.h"
#include "types/Ports.h"
#include "types/SelectionEntry.h"

class Archive;
class Object;
class ObjectRef;
class ObjectType;
class PortConnectionMgr;

// One other end of a connection of a port.
struct PortTextLink {
    PortDecl* mPort = nullptr;  // the other object's port; null when unresolved
    Symbol mPortName;
    WeakPtr<Object> mObject;
    ScopedName mObjectName;     // {its scope, its type's name, its instance number}
};

// One port of the described object with the other ends of its connections.
struct PortTextEntry {
    PortDecl* mPort = nullptr;
    std::vector<PortTextLink> mLinks;
    bool mPresent = false;  // reading: the text holds a property for this port
};

using PortTextList = std::vector<PortTextEntry>;

class ObjectDescriber {
public:
    ObjectDescriber(const WeakPtr<PortConnectionMgr>& portTable, const NameResolver& resolver);
    virtual ~ObjectDescriber();

    // The annotated description (writer options 7).
    void WriteDescription(const ObjectRef& entry, String& out) const;
    // Without annotations (options 3) and without the parent of named types.
    void WritePlainDescription(const ObjectRef& entry, String& out) const;

    // Applies the text to each part of a valid entry: its object (when alive
    // and the entry has no name), its type, its package. changed becomes true
    // when anything structural changed, connectionsChanged reports whether
    // the object's connections changed, unreadEntries whether the text held
    // entries that are not port properties. Types whose text changed have
    // their resources reloaded through the hook below.
    void ApplyDescription(const ObjectRef& entry, const String& text, bool& changed, bool& connectionsChanged,
                          bool& unreadEntries) const;

    // Empties out, then the annotated description of the first entry.
    void WriteFirstDescription(const SelectionSet& entries, String& out) const;
    // The same text to every entry, in set order.
    void ApplyToAll(const SelectionSet& entries, const String& text, bool& changed, bool& connectionsChanged) const;
    // The same text to a copy of every entry, in set order; each copy gets
    // flag value 4 when applying changed that entry's connections and the
    // text held nothing but port properties, and goes into out.
    // connectionsChanged becomes true when any entry's connections changed.
    void ApplyToEach(const SelectionSet& entries, SelectionSet& out, const String& text, bool& changed,
                     bool& connectionsChanged) const;
    void ApplyToOne(const ObjectRef& entry, const String& text, bool& changed, bool& connectionsChanged) const;

    const WeakPtr<PortConnectionMgr>& GetPortTable() const { return mPortTable; }
    const NameResolver& GetResolver() const { return mResolver; }

private:
    void Write(const ObjectRef& entry, String& out, bool annotated) const;

    WeakPtr<PortConnectionMgr> mPortTable;
    NameResolver mResolver;
};

// The ports text of one object: collected from the port table, written,
// read back and applied.
class PortTextCodec {
public:
    explicit PortTextCodec(const ObjectDescriber& describer);

    // Every port of the object's type (root ancestor first) with the live
    // other ends of its connections.
    void CollectPorts(const WeakPtr<Object>& object, PortTextList& outs, PortTextList& ins) const;
    // The ports as properties in the groups "Ports Out" and "Ports In" at
    // edit level 4; loading marks the ports the text holds and replaces
    // their links; the resolving pass (mode 2) binds each link's port.
    void SerializePorts(Archive& archive, const WeakPtr<Object>& object, PortTextList& outs, PortTextList& ins) const;
    // Appends the ports document (annotated / plain).
    void WritePortsText(const WeakPtr<Object>& object, String& text) const;
    void WritePlainPortsText(const WeakPtr<Object>& object, String& text) const;
    void ApplyPortsText(const WeakPtr<Object>& object, const String& text, bool& changed, bool& connectionsChanged,
                        bool& unreadEntries) const;
    // Replaces the connections of the present ports by their resolved links;
    // true when the table answered any call with a change.
    bool ApplyConnections(const WeakPtr<Object>& object, const PortTextList& outs, const PortTextList& ins) const;

private:
    void WriteText(const WeakPtr<Object>& object, String& text, uint32 options) const;

    WeakPtr<PortConnectionMgr> mPortTable;
    NameResolver mResolver;
};

// What follows a described type's text being applied: the type's resources
// are reloaded (and its dependants rebuilt when the type is volatile). The
// resource layer installs its reloader (one per process); the null one
// reloads nothing.
class DescribedTypeReloader {
public:
    virtual ~DescribedTypeReloader() = default;
    virtual void OnDescribedTypeChanged(ObjectType* type) = 0;
};

class NullDescribedTypeReloader final : public DescribedTypeReloader {
public:
    void OnDescribedTypeChanged(ObjectType*) override {}
};

using DescribedTypeReloaderSeam = Seam<DescribedTypeReloader, NullDescribedTypeReloader>;
