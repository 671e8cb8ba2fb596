#pragma once
// The Steam service: the one place that brings the Steamworks library into
// the process and keeps it alive. It is started by the client frame while it
// is created (SteamService::Startup, only when ("Steam", "Enabled") is on)
// and shut down by the client frame's shutdown. While it runs it offers
// whether Steam runs, the pumping of Steamworks callbacks, the local user's
// id and persona name, the application id, achievements, the game language,
// a country test and session tickets; and it serves the peer-to-peer
// transport of the Steam net driver (P2PTransportSeam) and the session
// query of NetAddress.
#include <memory>
#include <vector>

#include "Base/String.h"
#include "Base/Types.h"
#include "net/steam/SteamworksApi.h"

// One session ticket: its handle (never 0) and its bytes, exactly as long as
// the library reported.
struct AuthTicket {
    uint32 handle = 0;
    std::shared_ptr<const std::vector<uint8>> bytes;
};
using AuthTicketPtr = std::shared_ptr<AuthTicket>;

class SteamService {
public:
    static constexpr int32 kAchievementCount = 50;
    static constexpr uint32 kAppId = 700140;

    ~SteamService();

    // Loads the library (the stand-in) and starts the service; on failure
    // the error is shown and the exit status set to 2.
    static void Startup();
    // The same with a given library (tests).
    static void StartupWith(std::unique_ptr<SteamworksApi> library);
    static void Shutdown();
    static SteamService* Get();
    static bool IsRunning();
    // The loaded library (null when none), running or not.
    static SteamworksApi* GetLibrary();

    void RunCallbacks(float seconds);
    uint64 GetSteamId() const;
    uint32 GetAppId() const { return kAppId; }
    bool IsAchievementUnlocked(int32 index) const;
    void UnlockAchievement(int32 index);
    void ClearAchievement(int32 index);
    void LogAchievement(int32 index) const;
    String GetPersonaName() const;
    // The two-letter code of the game language chosen in Steam; empty when
    // Steam does not run or the language is not one of the game's.
    static String GetLanguage();
    bool IsNorthAmericanCountry() const;
    AuthTicketPtr AcquireAuthTicket();
    void ReleaseAuthTicket(AuthTicketPtr& ticket);
    size_t GetTicketCount() const { return mTickets.size(); }

    // "ACHIEVEMENT_" and the index.
    static String AchievementName(int32 index);

private:
    explicit SteamService(SteamworksApi& library) : mLibrary(library) {}
    SteamworksApi& mLibrary;
    std::vector<AuthTicketPtr> mTickets;
};
