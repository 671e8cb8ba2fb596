#pragma once
// Ports: the named commands an object accepts (in-ports, verbs such as
// "TurnOn") and the events it raises (out-ports, "OnTurnedOn"). Designers wire
// an out-port of one object to an in-port of another in the world's port table
// (types/PortConnectionMgr.h); firing the out-port runs every connected
// in-port on its target.
//
// Declaring ports (in the class's source file):
//
//     static PortDecl sInTurnOn("TurnOn", "Switches the light on", &Light::TurnOn);
//     static PortDecl sOutOnTurnedOn("OnTurnedOn", "Raised once the light is on");
//
//     void Light::RegisterPorts() {
//         Entity::RegisterPorts();
//         PortDecl* in[] = {&sInTurnOn};
//         PortDecl* out[] = {&sOutOnTurnedOn};
//         RegisterClassPorts(this, GetTypeDesc(), in, 1, out, 1);
//     }
//
// The registry creates one instance of every concrete class at start-up and
// calls RegisterPorts on it. RegisterClassPorts only acts when the object's
// type is exactly the class's own type, so each port is registered once,
// under the class that declares it, never again by a subclass instance.
//
// In-ports take no arguments: the handler calls a member function
// `void T::Name()` on the target. Firing an out-port is done by the class
// itself: Fire (its own weak handle, &sOutOnTurnedOn) on its world's table.
//
// Registration runs at start-up and lookups on the thread that runs the
// worlds; the two global lists are append-only.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Object;
class ObjectType;

// The callable of an in-port: runs the port's command on a target.
class InPortHandler {
public:
    virtual ~InPortHandler();
    // Runs the command on the object the handle designates; nothing when it
    // is gone (or is not of the handler's class).
    virtual void Invoke(const WeakPtr<Object>& target) = 0;

    // Handlers are allocated from the engine allocator ("Base" heap).
    static void* operator new(size_t size);
    static void operator delete(void* block);
};

// The handler of a member function `void T::F()` of a class T derived from Object.
template <class T>
class MemberInPortHandler final : public InPortHandler {
public:
    using Function = void (T::*)();
    explicit MemberInPortHandler(Function function) : mFunction(function) {}

    void Invoke(const WeakPtr<Object>& target) override {
        Object* object = target.Get();
        if (!object || !mFunction) return;
        if (T* typed = dynamic_cast<T*>(object)) (typed->*mFunction)();
    }

private:
    Function mFunction;
};

// One port of a class; statically allocated, lives for the whole run.
class PortDecl {
public:
    // An out-port (no handler).
    PortDecl(const char* nameLiteral, const String& help);
    // An in-port running function on its targets.
    template <class T>
    PortDecl(const char* nameLiteral, const String& help, void (T::*function)()) : PortDecl(nameLiteral, help) {
        SetHandler(new MemberInPortHandler<T>(function));
    }
    // Frees the handler, clears the owner.
    ~PortDecl();
    PortDecl(const PortDecl&) = delete;
    PortDecl& operator=(const PortDecl&) = delete;

    // Takes ownership of handler (a previous one is freed).
    void SetHandler(InPortHandler* handler);
    void SetOwnerType(ObjectType* type) { mOwnerType = type; }

    // Runs the in-port on the target; nothing for an out-port.
    void Invoke(const WeakPtr<Object>& target) const;

    ObjectType* GetOwnerType() const { return mOwnerType; }
    Symbol GetName() const { return mName; }
    const String& GetHelp() const { return mHelp; }
    InPortHandler* GetHandler() const { return mHandler; }
    bool IsInPort() const { return mHandler != nullptr; }

    ObjectType* mOwnerType;  // the declaring class; null until registered
    Symbol mName;            // interned from the literal without copying
    String mHelp;
    InPortHandler* mHandler; // in-ports only
};

using PortDeclArray = Array<PortDecl*>;

// Appends to the global in-port / out-port list (a declaration already listed
// is not appended twice).
void RegisterInPort(PortDecl* port);
void RegisterOutPort(PortDecl* port);

// The registration step of a class's RegisterPorts: when object's type is
// exactly classType, gives each declaration the owner classType and registers
// it. Returns whether it registered.
bool RegisterClassPorts(const Object* object, ObjectType* classType, PortDecl* const* inPorts, uint32 inCount,
                        PortDecl* const* outPorts, uint32 outCount);

// The global lists, in registration order.
const PortDeclArray& GetInPortList();
const PortDeclArray& GetOutPortList();

// "DynamicOutPort": the out-port of every object through which FireDynamic
// runs an in-port by name. Owned by Object's type.
PortDecl* GetDynamicOutPort();

// The first in-port (registration order) named name (the same Symbol) whose
// owner is type or one of its ancestors. False, out untouched, when none; a
// null type finds nothing.
bool FindInPort(const ObjectType* type, Symbol name, PortDecl*& out);
// The same over the out-ports ("DynamicOutPort" is found for any type once a
// port table has been made).
bool FindOutPort(const ObjectType* type, Symbol name, PortDecl*& out);

// Empties both arrays, then appends the ports declared by each ancestor of
// type, root first and type itself last, each level in registration order.
// "DynamicOutPort" is never listed.
void GetTypePorts(const ObjectType* type, PortDeclArray& outPorts, PortDeclArray& inPorts);
void GetTypeInPorts(const ObjectType* type, PortDeclArray& inPorts);

// Runs one of the object's own in-ports by name without a connection: the
// first in-port of its type (GetTypeInPorts) whose name text equals name
// exactly (case-sensitive), invoked on the object itself. False when none
// matched.
bool InvokeOwnInPort(Object* object, const char* name);
