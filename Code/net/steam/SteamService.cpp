#include "net/steam/SteamService.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/InlineArray.h"
#include "Base/Log.h"
#include "Base/Platform/MessageBox.h"
#include "Base/RunEnv.h"
#include "net/NetAddress.h"
#include "net/P2PTransport.h"
#include "net/steam/SteamworksStandIn.h"
#include "types/Setting.h"

namespace {

BoolSetting gSteamEnabled("Steam", "Enabled", 0, false);

std::unique_ptr<SteamworksApi> gLibrary;
std::unique_ptr<SteamService> gService;

constexpr uint32 kFirstTicketBytes = 256;
constexpr uint32 kTicketLimitBytes = 8192;

// The library's peer-to-peer packets as the Steam net driver uses them.
class SteamP2PTransport : public P2PTransport {
public:
    explicit SteamP2PTransport(SteamworksApi& library) : mLibrary(library) {}
    bool IsAvailable() const override { return mLibrary.HasInterface(SteamInterface::kNetworking); }
    bool IsRunning() const override { return SteamService::IsRunning(); }
    bool IsLoggedOn() const override { return mLibrary.BLoggedOn(); }
    uint64 GetLocalUserId() const override { return mLibrary.GetSteamID(); }
    bool SendPacket(uint64 to, const uint8* data, uint32 size, int32 sendType, int32 channel) override {
        return mLibrary.SendP2PPacket(to, data, size, sendType, channel);
    }
    bool IsPacketAvailable(uint32& size, int32 channel) override { return mLibrary.IsP2PPacketAvailable(size, channel); }
    bool ReadPacket(uint8* buffer, uint32 capacity, uint32& read, uint64& sender, int32 channel) override {
        return mLibrary.ReadP2PPacket(buffer, capacity, read, sender, channel);
    }
    bool GetSessionState(uint64 peer, P2PSessionState& out) override {
        SteamP2PState state;
        if (!mLibrary.GetP2PSessionState(peer, state)) return false;
        out.active = state.active;
        out.remoteIp = state.remoteIp;
        out.remotePort = state.remotePort;
        return true;
    }

private:
    SteamworksApi& mLibrary;
};

std::unique_ptr<SteamP2PTransport> gTransport;

bool QuerySteamSession(uint64 steamId, uint32& remoteIp, uint16& remotePort) {
    SteamworksApi* library = SteamService::GetLibrary();
    SteamP2PState state;
    if (!SteamService::IsRunning() || !library || !library->GetP2PSessionState(steamId, state)) return false;
    remoteIp = state.remoteIp;
    remotePort = state.remotePort;
    return true;
}

void ShowSteamError(const char* text) {
    gLogSys.Print(kLogError, "%s", text);
    ShowMessageBox(nullptr, MSGBOX_ERROR, String("Error"), String(text));
    SetExitCode(2);
}

}  // namespace

SteamService::~SteamService() {
    for (const AuthTicketPtr& ticket : mTickets) mLibrary.CancelAuthTicket(ticket->handle);
}

String SteamService::AchievementName(int32 index) {
    char text[32];
    std::snprintf(text, sizeof(text), "ACHIEVEMENT_%u", unsigned(index));
    return String(text);
}

void SteamService::Startup() {
    if (IsRunning() || !gSteamEnabled.Get()) return;
    StartupWith(std::make_unique<SteamworksStandIn>(SteamworksStandIn::OptionsFromSettings()));
}

void SteamService::StartupWith(std::unique_ptr<SteamworksApi> library) {
    if (IsRunning()) return;
    if (!library) {
        ShowSteamError("Could not find steam_api.dll.\n");
        return;
    }
    gLibrary = std::move(library);
    if (!gLibrary->Init()) {
        gLibrary->Shutdown();
        ShowSteamError("Failed to initialize Steam. Make sure the Steam client is running and try again.\n");
        return;
    }
    gService.reset(new SteamService(*gLibrary));
    if (gLibrary->HasInterface(SteamInterface::kUserStats)) gLibrary->RequestCurrentStats();

    // Traffic left from an earlier run is read and its sessions closed.
    std::vector<uint64> senders;
    if (gLibrary->HasInterface(SteamInterface::kNetworking)) {
        InlineArray<uint8, 1024> buffer;
        for (int32 channel = 0; channel < 32; ++channel) {
            uint32 size = 0;
            while (gLibrary->IsP2PPacketAvailable(size, channel)) {
                buffer.Resize(size);
                uint32 read = 0;
                uint64 sender = 0;
                if (!gLibrary->ReadP2PPacket(buffer.Data(), size, read, sender, channel)) break;
                senders.push_back(sender);
            }
        }
        for (uint64 sender : senders) gLibrary->CloseP2PSessionWithUser(sender);
    }

    gTransport = std::make_unique<SteamP2PTransport>(*gLibrary);
    P2PTransportSeam::Install(gTransport.get());
    NetAddress::SetSteamSessionQuery(&QuerySteamSession);
    gLogSys.Print(kLogInfo, "Steam: running as %llu", static_cast<unsigned long long>(gLibrary->GetSteamID()));
}

void SteamService::Shutdown() {
    if (gTransport && &P2PTransportSeam::Get() == gTransport.get()) P2PTransportSeam::Install(nullptr);
    if (gTransport) NetAddress::SetSteamSessionQuery(nullptr);
    gTransport.reset();
    gService.reset();
    if (gLibrary) {
        gLibrary->Shutdown();
        gLibrary.reset();
    }
}

SteamService* SteamService::Get() { return gService.get(); }
bool SteamService::IsRunning() { return gService && gLibrary; }
SteamworksApi* SteamService::GetLibrary() { return gLibrary.get(); }

void SteamService::RunCallbacks(float) {
    if (IsRunning()) mLibrary.RunCallbacks();
}

uint64 SteamService::GetSteamId() const { return mLibrary.GetSteamID(); }

bool SteamService::IsAchievementUnlocked(int32 index) const {
    bool achieved = false;
    if (!mLibrary.GetAchievement(AchievementName(index).CStr(), achieved)) return false;
    return achieved;
}

void SteamService::UnlockAchievement(int32 index) {
    if (IsAchievementUnlocked(index)) return;
    mLibrary.SetAchievement(AchievementName(index).CStr());
    mLibrary.StoreStats();
}

void SteamService::ClearAchievement(int32 index) {
    mLibrary.ClearAchievement(AchievementName(index).CStr());
    mLibrary.StoreStats();
}

void SteamService::LogAchievement(int32 index) const {
    const String name = AchievementName(index);
    const String shown = mLibrary.GetAchievementDisplayAttribute(name.CStr(), "name");
    gLogSys.Print(kLogInfo, "Steam: achievement %d \"%s\": %s", int(index), shown.CStr(),
                  IsAchievementUnlocked(index) ? "unlocked" : "locked");
}

String SteamService::GetPersonaName() const { return mLibrary.GetFriendPersonaName(mLibrary.GetSteamID()); }

String SteamService::GetLanguage() {
    if (!IsRunning() || !gLibrary->HasInterface(SteamInterface::kApps)) return String();
    static const char* const kLanguages[][2] = {{"english", "en"}, {"japanese", "jp"}, {"italian", "it"},
                                                {"german", "de"},  {"french", "fr"},   {"russian", "ru"},
                                                {"spanish", "es"}};
    const String language = gLibrary->GetCurrentGameLanguage();
    for (const auto& entry : kLanguages)
        if (std::strcmp(language.CStr(), entry[0]) == 0) return String(entry[1]);
    return String();
}

bool SteamService::IsNorthAmericanCountry() const {
    const String country = mLibrary.HasInterface(SteamInterface::kUtils) ? mLibrary.GetIPCountry() : String("US");
    return country == "US" || country == "CA" || country == "MX";
}

AuthTicketPtr SteamService::AcquireAuthTicket() {
    std::vector<uint8> buffer(kFirstTicketBytes);
    for (;;) {
        uint32 length = 0;
        const uint32 handle = mLibrary.GetAuthSessionTicket(buffer.data(), uint32(buffer.size()), length);
        if (handle != 0) {
            buffer.resize(std::min<size_t>(length, buffer.size()));
            auto ticket = std::make_shared<AuthTicket>();
            ticket->handle = handle;
            ticket->bytes = std::make_shared<const std::vector<uint8>>(std::move(buffer));
            mTickets.push_back(ticket);
            return ticket;
        }
        if ((length != 0 && length <= buffer.size()) || buffer.size() >= kTicketLimitBytes) return nullptr;
        buffer.resize(buffer.size() * 2);
    }
}

void SteamService::ReleaseAuthTicket(AuthTicketPtr& ticket) {
    if (ticket) {
        auto found = std::find(mTickets.begin(), mTickets.end(), ticket);
        if (found != mTickets.end()) {
            mLibrary.CancelAuthTicket(ticket->handle);
            mTickets.erase(found);
        }
    }
    ticket.reset();
}
