#pragma once
// PortConnectionMgr: one world's table of port connections (out-port of a
// source object -> in-port of a target object) and its firing rule.
//
// Firing (Fire): the connections of the source's out-port join a pending
// queue; the outermost Fire then runs the queue in order, breadth-first:
// in-ports that fire further ports only append to the queue. Hence
//   - the in-ports of one source and port run newest connection first;
//   - a cascade runs breadth-first and each connection at most once per
//     outermost Fire, so cycles of connections end;
//   - a fire made while the table is suspended is lost, not deferred.
// Every connection run (and every fire of an unconnected port, with an empty
// target and no in-port) is shown to the table's listeners; listeners whose
// object is gone are dropped at the next firing.
//
// Connections whose source or target died stay in the table until
// DisconnectAll is called for that object (the region manager does so when
// it destroys an object); they are skipped when they would run or be listed.
//
// Used on the thread that runs the world; re-entrant calls (an in-port that
// fires, connects or disconnects) are safe.
#include "Base/Array.h"
#include "Base/Callback.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Object;
class PortDecl;

// One connection (allocated from the "Base" heap, held through SmartPtr).
struct PortConnection {
    WeakPtr<Object> mSource;
    PortDecl* mOutPort = nullptr;
    WeakPtr<Object> mTarget;
    PortDecl* mInPort = nullptr;  // null in the record of an unconnected fire
};

// An observer of every firing: a callback (weak target, member function)
// taking the connection record.
using PortListener = SmartCallback<void, const PortConnection&>;

struct PortTarget {
    WeakPtr<Object> mTarget;
    PortDecl* mInPort = nullptr;
};
struct PortSource {
    WeakPtr<Object> mSource;
    PortDecl* mOutPort = nullptr;
};

// Bits of the connection flags.
enum : uint8 {
    kPortFlagSource = 1,  // the object has been the source of a connection
    kPortFlagTarget = 2,  // the object has been the target of a connection
};

class PortConnectionMgr {
public:
    virtual ~PortConnectionMgr();

    // A copy of the table's weak handle to itself.
    virtual void GetSelf(WeakPtr<PortConnectionMgr>& out) const = 0;
    // While suspended, Fire does nothing (and tells no listener).
    virtual void SetSuspended(bool suspended) = 0;
    virtual bool IsSuspended() const = 0;
    // False (nothing changed) when exactly this connection exists already.
    virtual bool Connect(const WeakPtr<Object>& source, PortDecl* outPort, const WeakPtr<Object>& target,
                         PortDecl* inPort) = 0;
    virtual void Fire(const WeakPtr<Object>& source, PortDecl* outPort) = 0;
    // Runs the target's in-port of that name (found through its type) as if
    // connected to the source's "DynamicOutPort"; nothing when the target is
    // gone or has no such port.
    virtual void FireDynamic(const WeakPtr<Object>& source, const WeakPtr<Object>& target, Symbol inPortName) = 0;
    // Remove the connections of the port; true when at least one went.
    virtual bool DisconnectInPort(const WeakPtr<Object>& target, PortDecl* inPort) = 0;
    virtual bool DisconnectOutPort(const WeakPtr<Object>& source, PortDecl* outPort) = 0;
    // Removes every connection whose source or target is the object.
    virtual void DisconnectAll(const WeakPtr<Object>& object) = 0;
    // Append (without clearing out) the live ends connected to the port.
    virtual void GetTargets(const WeakPtr<Object>& source, PortDecl* outPort, Array<PortTarget>& out) const = 0;
    virtual void GetSources(const WeakPtr<Object>& target, PortDecl* inPort, Array<PortSource>& out) const = 0;
    // True when the object has been a source (1) or target (2) of a
    // connection sharing a bit with mask, since the last ClearConnectionFlags.
    // Disconnecting does not lower the flags.
    virtual bool HasConnectionFlag(const WeakPtr<Object>& object, uint8 mask) const = 0;
    virtual void ClearConnectionFlags() = 0;
    // Empties out, then every connection by source (newest first per source).
    virtual void GetAllConnections(Array<SmartPtr<PortConnection>>& out) const = 0;
    // Appends a copy unless an equal listener (same object and function) is there.
    virtual void AddListener(PortListener listener) = 0;
    // Removes every listener bound to the object.
    virtual void RemoveListeners(const WeakPtr<Object>& object) = 0;
};

// Makes a new table ("Base" heap) held by out, whose self handle refers to out.
void CreatePortConnectionMgr(SmartPtr<PortConnectionMgr>& out);
