#include "types/ObjectDescriber.h"

#include "types/Archive.h"
#include "types/Object.h"
#include "types/ObjectRef.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"
#include "types/PortConnectionMgr.h"
#include "types/PropertyText.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"

namespace {

constexpr uint32 kAnnotatedOptions = PTF_WRITE_ALL | PTF_PRETTY | PTF_ANNOTATE;  // 7
constexpr uint32 kPlainOptions = PTF_WRITE_ALL | PTF_PRETTY;                     // 3
constexpr uint32 kReadOptions = PTF_LENIENT;                                     // 2
constexpr uint32 kReadLevel = 3;
constexpr int32 kPortsLevel = 4;
constexpr int32 kDerivesFromLevel = 2;
constexpr int32 kOnlyPortsFlag = 4;

Symbol ScopeOf(const Object* object) {
    Symbol scope = object ? object->GetScope() : Symbol();
    return scope.IsEmpty() ? Symbol("/") : scope;
}

void MarkPackageDirty(Package* package) {
    if (package && !package->IsDirty()) package->SetDirty(true);
}

// One link: {object name, port name} as a two-component value. The
// resolving pass binds the port by name on the linked object's type.
void SerializeLink(Archive& archive, PortTextLink& link, bool ofOutPort) {
    PropertyInfo pair(PropertyInfo::kTypedPair, Object::GetTypeDesc());
    archive.SetPropertyInfo(&pair);
    SerializeInstanceRes(archive, link.mObject, link.mObjectName, Object::GetTypeDesc());
    archive.SerializeSymbol(link.mPortName);
    if (archive.GetMode() != kArchiveOther) return;
    link.mPort = nullptr;
    Object* other = link.mObject.Get();
    if (!other) return;
    if (ofOutPort)
        FindInPort(other->GetType(), link.mPortName, link.mPort);
    else
        FindOutPort(other->GetType(), link.mPortName, link.mPort);
}

void SerializePortProperty(Archive& archive, PortTextEntry& entry, bool outPort) {
    PropertyDecl decl = {PropertyDecl::kRuntimeName, entry.mPort->mName.GetText(), entry.mPort->mHelp.CStr()};
    archive.SetPropertyName(&decl);
    if (archive.IsLoading()) {
        if (!archive.HasValue()) return;
        entry.mPresent = true;
    }
    PropertyInfo info;
    if (archive.IsDescribing()) {
        Archive* proto = archive.GetPrototypeArchive();
        PropertyDecl element = {PropertyDecl::kRuntimeName, "t", ""};
        proto->SetPropertyName(&element);
        PortTextLink empty;
        SerializeLink(*proto, empty, outPort);
        archive.EndPrototype(info);
    }
    info.flags |= PropertyInfo::kFlagList;
    archive.SetPropertyInfo(&info);
    uint32 count = uint32(entry.mLinks.size());
    const uint32 mark = archive.RefusedMark();
    archive.SerializeArraySize(count);
    if (archive.IsLoading()) {
        // A value that is not a readable list leaves the port as it was.
        if (!archive.LoadDelivered(mark)) {
            entry.mPresent = false;
            return;
        }
        entry.mLinks.clear();
        entry.mLinks.resize(count);
    }
    for (PortTextLink& link : entry.mLinks) SerializeLink(archive, link, outPort);
}

// The live other ends of a port's connections as links.
template <class End>
void AddLinks(PortTextEntry& entry, const Array<End>& ends, WeakPtr<Object> End::*object, PortDecl* End::*port) {
    for (const End& end : ends) {
        const Object* other = (end.*object).Get();
        if (!other || !(end.*port)) continue;
        PortTextLink& link = entry.mLinks.emplace_back();
        link.mPort = end.*port;
        link.mPortName = link.mPort->mName;
        link.mObject = end.*object;
        link.mObjectName = other->GetScopedName();
    }
}

}  // namespace


// ---------------------------------------------------------------------------
// PortTextCodec

PortTextCodec::PortTextCodec(const ObjectDescriber& describer)
    : mPortTable(describer.GetPortTable()), mResolver(describer.GetResolver()) {}

void PortTextCodec::CollectPorts(const WeakPtr<Object>& object, PortTextList& outs, PortTextList& ins) const {
    outs.clear();
    ins.clear();
    const Object* self = object.Get();
    if (!self) return;
    PortDeclArray outPorts;
    PortDeclArray inPorts;
    GetTypePorts(self->GetType(), outPorts, inPorts);
    PortConnectionMgr* table = mPortTable.Get();
    for (PortDecl* port : outPorts) {
        PortTextEntry& entry = outs.emplace_back();
        entry.mPort = port;
        if (!table) continue;
        Array<PortTarget> targets;
        table->GetTargets(object, port, targets);
        AddLinks(entry, targets, &PortTarget::mTarget, &PortTarget::mInPort);
    }
    for (PortDecl* port : inPorts) {
        PortTextEntry& entry = ins.emplace_back();
        entry.mPort = port;
        if (!table) continue;
        Array<PortSource> sources;
        table->GetSources(object, port, sources);
        AddLinks(entry, sources, &PortSource::mSource, &PortSource::mOutPort);
    }
}

void PortTextCodec::SerializePorts(Archive& archive, const WeakPtr<Object>&, PortTextList& outs,
                                   PortTextList& ins) const {
    archive.PushLevel(kPortsLevel);
    archive.BeginGroup("Ports Out", 1);
    for (PortTextEntry& entry : outs) SerializePortProperty(archive, entry, true);
    archive.EndGroup();
    archive.BeginGroup("Ports In", 1);
    for (PortTextEntry& entry : ins) SerializePortProperty(archive, entry, false);
    archive.EndGroup();
    archive.PopLevel();
}

void PortTextCodec::WriteText(const WeakPtr<Object>& object, String& text, uint32 options) const {
    PortTextList outs;
    PortTextList ins;
    CollectPorts(object, outs, ins);
    PropertyTextWriter writer(options);
    writer.Begin();
    writer.mScope = ScopeOf(object.Get());
    SerializePorts(writer, object, outs, ins);
    writer.Finish();
    text.Append(writer.GetText());
}

void PortTextCodec::WritePortsText(const WeakPtr<Object>& object, String& text) const {
    WriteText(object, text, kAnnotatedOptions);
}

void PortTextCodec::WritePlainPortsText(const WeakPtr<Object>& object, String& text) const {
    WriteText(object, text, kPlainOptions);
}

void PortTextCodec::ApplyPortsText(const WeakPtr<Object>& object, const String& text, bool& changed,
                                   bool& connectionsChanged, bool& unreadEntries) const {
    if (!object.Get()) return;
    PortTextList outs;
    PortTextList ins;
    CollectPorts(object, outs, ins);
    const Symbol scope = ScopeOf(object.Get());
    {
        PropertyTextReader reader;
        reader.Begin(text, kReadOptions, kReadLevel);
        reader.mScope = scope;
        SerializePorts(reader, object, outs, ins);
        if (reader.HasUnreadEntries()) unreadEntries = true;
        reader.Finish();
        changed = changed || reader.mStructureChanged;
    }
    {
        NameResolveArchive resolving(mResolver);
        resolving.mScope = scope;
        SerializePorts(resolving, object, outs, ins);
    }
    if (mPortTable.Get()) connectionsChanged = ApplyConnections(object, outs, ins);
}

bool PortTextCodec::ApplyConnections(const WeakPtr<Object>& object, const PortTextList& outs,
                                     const PortTextList& ins) const {
    PortConnectionMgr* table = mPortTable.Get();
    if (!table) return false;
    bool any = false;
    for (const PortTextEntry& entry : outs) {
        if (!entry.mPresent) continue;
        if (table->DisconnectOutPort(object, entry.mPort)) any = true;
        for (const PortTextLink& link : entry.mLinks) {
            if (!link.mObject.Get() || !link.mPort) continue;
            if (table->Connect(object, entry.mPort, link.mObject, link.mPort)) any = true;
        }
    }
    for (const PortTextEntry& entry : ins) {
        if (!entry.mPresent) continue;
        if (table->DisconnectInPort(object, entry.mPort)) any = true;
        for (const PortTextLink& link : entry.mLinks) {
            if (!link.mObject.Get() || !link.mPort) continue;
            if (table->Connect(link.mObject, link.mPort, object, entry.mPort)) any = true;
        }
    }
    return any;
}

// ---------------------------------------------------------------------------
// ObjectDescriber

ObjectDescriber::ObjectDescriber(const WeakPtr<PortConnectionMgr>& portTable, const NameResolver& resolver)
    : mPortTable(portTable), mResolver(resolver) {}

ObjectDescriber::~ObjectDescriber() = default;

void ObjectDescriber::Write(const ObjectRef& entry, String& out, bool annotated) const {
    const uint32 options = annotated ? kAnnotatedOptions : kPlainOptions;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (Object* object = entry.mObject.Get()) {
        TypeTextWritingScope writingTypeText;
        PropertyTextWriter writer(options);
        writer.Begin();
        writer.mScope = ScopeOf(object);
        SerializeObject(object, writer, true);
        writer.Finish();
        out = writer.GetText();
        PortTextCodec codec(*this);
        if (annotated)
            codec.WritePortsText(entry.mObject, out);
        else
            codec.WritePlainPortsText(entry.mObject, out);
        return;
    }
    if (Package* package = GetRefPackage(entry)) {
        PropertyTextWriter writer(options);
        writer.Begin();
        package->SerializeProperties(writer);
        writer.Finish();
        out = writer.GetText();
        return;
    }
    if (ObjectType* type = entry.mType) {
        SmartPtr<Object> instance;
        registry.CreateInstance(instance, type, &gHeapBase);
        if (!instance) return;
        PropertyTextWriter writer(options);
        writer.Begin();
        if (annotated && type->GetParent()) {
            writer.BeginGroup("Derives From", 1);
            writer.PushLevel(kDerivesFromLevel);
            ObjectType* parent = type->GetParent();
            NS_PROPERTY_NAMED(writer, "ParentType", parent, "The type which this type is based on.");
            writer.EndGroup();
            writer.PopLevel();
        }
        type->SerializeTypeFlags(writer);
        SerializeObject(instance.Get(), writer, true);
        writer.Finish();
        out = writer.GetText();
    }
}

void ObjectDescriber::WriteDescription(const ObjectRef& entry, String& out) const { Write(entry, out, true); }

void ObjectDescriber::WritePlainDescription(const ObjectRef& entry, String& out) const { Write(entry, out, false); }

void ObjectDescriber::ApplyDescription(const ObjectRef& entry, const String& text, bool& changed,
                                       bool& connectionsChanged, bool& unreadEntries) const {
    if (!entry.IsValid()) return;
    if (Object* object = entry.mObject.Get(); object && entry.mName.IsEmpty()) {
        PropertyTextReader reader;
        reader.Begin(text, kReadOptions, kReadLevel);
        reader.mScope = ScopeOf(object);
        SerializeObject(object, reader, true);
        reader.Finish();
        PortTextCodec codec(*this);
        codec.ApplyPortsText(entry.mObject, text, changed, connectionsChanged, unreadEntries);
        changed = changed || reader.mStructureChanged;
    }
    if (ObjectType* type = entry.mType) {
        if (ObjectTypeRegistry::Get().SetTypeText(type, text, true)) changed = true;
        DescribedTypeReloaderSeam::Get().OnDescribedTypeChanged(type);
        MarkPackageDirty(type->GetPackage());
    }
    if (Package* package = GetRefPackage(entry)) {
        PropertyTextReader reader;
        reader.Begin(text, kReadOptions, kReadLevel);
        package->SerializeProperties(reader);
        reader.Finish();
        changed = changed || reader.mStructureChanged;
        MarkPackageDirty(package);
    }
}

void ObjectDescriber::WriteFirstDescription(const SelectionSet& entries, String& out) const {
    out.Clear();
    if (!entries.empty()) WriteDescription(*entries.begin(), out);
}

void ObjectDescriber::ApplyToAll(const SelectionSet& entries, const String& text, bool& changed,
                                 bool& connectionsChanged) const {
    for (const SelectionEntry& entry : entries) {
        bool unread = false;
        ApplyDescription(entry, text, changed, connectionsChanged, unread);
    }
}

void ObjectDescriber::ApplyToEach(const SelectionSet& entries, SelectionSet& out, const String& text, bool& changed,
                                  bool& connectionsChanged) const {
    for (const SelectionEntry& entry : entries) {
        SelectionEntry copy(entry);
        bool unread = false;
        // Each entry reports its own connections: an entry whose text does
        // not reach any port (a type, a package) never inherits the flag of
        // the object entry before it.
        bool entryConnections = false;
        ApplyDescription(copy, text, changed, entryConnections, unread);
        if (entryConnections && !unread) copy.mFlags |= kOnlyPortsFlag;
        if (entryConnections) connectionsChanged = true;
        out.insert(copy);
    }
}

void ObjectDescriber::ApplyToOne(const ObjectRef& entry, const String& text, bool& changed,
                                 bool& connectionsChanged) const {
    SelectionSet one;
    one.insert(SelectionEntry(entry, String()));
    ApplyToAll(one, text, changed, connectionsChanged);
}
