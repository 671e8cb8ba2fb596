// Applies arbitrary bytes as the ports text of one object of a small world
// (three objects, out- and in-ports, a name resolver), then checks that the
// connections it made are written out and read back unchanged: writing the
// ports text of the object and applying that text again must leave the
// port table exactly as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "types/Object.h"
#include "types/ObjectDescriber.h"
#include "types/ObjectType.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"

namespace {

struct Switch : Object {
    void Toggle() {}
    void Reset() {}
};

ObjectType gSwitchType("/NE/Types/Fuzz/", "Switch", Object::GetTypeDesc());
PortDecl sInToggle("Toggle", String("in"), &Switch::Toggle);
PortDecl sInReset("Reset", String("in"), &Switch::Reset);
PortDecl sOutToggled("OnToggled", String("out"));
PortDecl sOutFailed("OnFailed", String("out"));

struct Names : Object {
    void Resolve(NameResolveRequest& request) {
        const auto it = mObjects.find(ScopedName(request.mScope, request.mName, request.mIndex).ToString().CStr());
        if (it != mObjects.end()) *request.mHandle = it->second;
    }
    std::map<std::string, WeakPtr<Object>> mObjects;
};

struct World {
    World() {
        SmartPtr<Switch> first = NewObject<Switch>(&gSwitchType);
        PortDecl* in[] = {&sInToggle, &sInReset};
        PortDecl* out[] = {&sOutToggled, &sOutFailed};
        RegisterClassPorts(first.Get(), &gSwitchType, in, 2, out, 2);
        names = NewObject<Names>(nullptr);
        const char* scopes[] = {"/Levels/A/", "/Levels/A/", "/Levels/B/"};
        for (int i = 0; i < 3; ++i) {
            objects[i] = NewObject<Switch>(&gSwitchType);
            objects[i]->SetScope(Symbol(scopes[i]));
            objects[i]->SetInstanceId(i + 1);
            names->mObjects[objects[i]->GetFullName().CStr()] = WeakPtr<Object>(objects[i]);
        }
    }
    SmartPtr<Names> names;
    SmartPtr<Switch> objects[3];
};

std::vector<std::string> Snapshot(const PortConnectionMgr& table) {
    Array<SmartPtr<PortConnection>> all;
    table.GetAllConnections(all);
    std::vector<std::string> out;
    for (const SmartPtr<PortConnection>& c : all) {
        const Object* source = c->mSource.Get();
        const Object* target = c->mTarget.Get();
        if (!source || !target || !c->mOutPort || !c->mInPort) continue;
        // Every connection runs from an out-port to an in-port.
        if (c->mOutPort->IsInPort() || !c->mInPort->IsInPort()) std::abort();
        out.push_back(std::string(source->GetFullName().CStr()) + c->mOutPort->mName.c_str() + ">" +
                      target->GetFullName().CStr() + c->mInPort->mName.c_str());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    SmartPtr<PortConnectionMgr> table;
    CreatePortConnectionMgr(table);
    WeakPtr<PortConnectionMgr> tableHandle;
    table->GetSelf(tableHandle);
    // One connection before the edit, from another object into the edited one.
    table->Connect(WeakPtr<Object>(world->objects[2]), &sOutFailed, WeakPtr<Object>(world->objects[0]), &sInReset);

    ObjectDescriber describer(tableHandle, NameResolver(WeakPtr<Object>(world->names), &Names::Resolve));
    PortTextCodec codec(describer);
    const WeakPtr<Object> edited(world->objects[0]);
    const String text(reinterpret_cast<const char*>(data), uint32(size));
    bool changed = false, connections = false, unread = false;
    codec.ApplyPortsText(edited, text, changed, connections, unread);
    const std::vector<std::string> after = Snapshot(*table);

    String written;
    codec.WritePlainPortsText(edited, written);
    codec.ApplyPortsText(edited, written, changed, connections, unread);
    if (Snapshot(*table) != after) std::abort();
    return 0;
}
