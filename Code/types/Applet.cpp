#include "types/Applet.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/Log.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"

NS_IMPLEMENT_CLASS(Applet, Object, "/NE/Types/Base/")

namespace {
constexpr const char kAppletSuffix[] = "Applet";
constexpr uint32 kAppletSuffixLength = sizeof(kAppletSuffix) - 1;
}  // namespace

Applet::Applet() = default;
Applet::~Applet() = default;

void Applet::Start(const String&) {}

void Applet::Run() {}

bool Applet::Update() { return false; }

void Applet::GetStatus(String& title, float& progress) {
    const ObjectType* type = GetType();
    title = MakeAppletTitle(type ? type->GetName().GetText() : "");
    progress = 0.0f;
}

String MakeAppletTitle(const char* typeName) {
    String title(typeName ? typeName : "");
    const char* found = std::strstr(title.CStr(), kAppletSuffix);
    if (found) title.Erase(uint32(found - title.CStr()), kAppletSuffixLength);
    return title;
}

Applet* CreateApplet(const String& name, SmartPtr<Object>& out) {
    out.Reset();
    String typeName(name);
    typeName += kAppletSuffix;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* type = registry.FindClass(Symbol(typeName));
    if (!type) type = registry.FindType(typeName);
    if (!type) {
        gLogSys.Begin(kLogError) << "No applet named " << typeName << "\n";
        return nullptr;
    }
    if (!type->IsA(Applet::GetTypeDesc())) {
        gLogSys.Begin(kLogError) << typeName << " is not an applet\n";
        return nullptr;
    }
    registry.CreateInstance(out, type);
    Applet* applet = ObjectCast<Applet>(out.Get());
    if (!applet) {
        out.Reset();
        gLogSys.Begin(kLogError) << "The applet " << typeName << " could not be created\n";
    }
    return applet;
}

int32 GetAppletPercent(float progress) {
    // Unusable progress values show as 0 rather than overflow the conversion.
    const double percent = std::floor(double(progress) * 100.0);
    if (!(percent > -2147483648.0 && percent < 2147483647.0)) return 0;
    return int32(percent);
}

String FormatAppletProgress(const String& title, int32 percent) {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "%s %d%% complete", title.CStr(), int(percent));
    return String(buffer);
}
