#pragma once
// SteamworksStandIn: the Steamworks library of this build. It serves the
// calls of SteamworksApi on this machine and over UDP: the local user is an
// individual Steam id made from the setting ("Steam", "StandInAccount") or,
// when that is 0, the user id of the process; peer-to-peer packets travel as
// stand-in datagrams between the stand-ins of the players. A packet for a
// peer whose address is not known yet goes to every destination of
// ("Steam", "StandInPeers") (comma-separated "address:port", by default the
// broadcast "255.255.255.255:27015") and is taken only by the stand-in of
// its target; the answer teaches the address.
//
// Packets are delivered only from peers whose session was accepted
// (AcceptP2PSessionWithUser) or opened by sending to them; the first packet
// of another peer is held and a P2PSessionRequest callback announces it.
// Callbacks are delivered only in RunCallbacks. Tickets are random bytes.
// There is no microphone.
//
// The stand-in datagram: "NSSI", version 1, kind (1 packet, 2 session
// closed), sender id, target id (64-bit little-endian each), channel
// (0-31), then the payload (packets only, at most kStandInMaxPayload bytes).
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/Sockets.h"
#include "net/steam/SteamworksApi.h"

constexpr uint32 kStandInHeaderBytes = 23;
constexpr uint32 kStandInMaxPayload = 4096;
constexpr int32 kStandInChannels = 32;

enum StandInKind : uint8 {
    kStandInPacket = 1,
    kStandInClosed = 2,
};

struct StandInMessage {
    uint8 kind = 0;
    uint64 sender = 0;
    uint64 target = 0;
    int32 channel = 0;
    const uint8* payload = nullptr;
    uint32 payloadSize = 0;
};

// Reads a stand-in datagram; false for anything that is not one (wrong
// magic or version, unknown kind, channel out of range, ids that are not
// individual ids, a payload too long or on a close).
bool ParseStandInMessage(const uint8* data, uint32 size, StandInMessage& out);
// The datagram of a message.
std::vector<uint8> BuildStandInMessage(const StandInMessage& message);

class SteamworksStandIn : public SteamworksApi {
public:
    struct Options {
        uint16 port = 27015;
        String peers = String("255.255.255.255:27015");
        uint32 account = 0;  // 0: the process's user id
        String language = String("english");
        String country = String("US");
        uint32 ticketBytes = 240;
        String personaName;  // empty: the user name of the process
    };
    // The options of the settings of section "Steam".
    static Options OptionsFromSettings();

    explicit SteamworksStandIn(const Options& options);
    ~SteamworksStandIn() override;

    bool Init() override;
    void Shutdown() override;
    void RunCallbacks() override;
    void RegisterCallback(int32 id, CallbackHandler handler) override;
    bool HasInterface(SteamInterface) const override { return mRunning; }

    bool BLoggedOn() const override { return mRunning; }
    uint64 GetSteamID() const override { return mSteamId; }
    uint32 GetAuthSessionTicket(uint8* buffer, uint32 capacity, uint32& length) override;
    void CancelAuthTicket(uint32 handle) override { mTickets.erase(handle); }
    uint32 GetAvailableVoice() const override { return 0; }

    bool RequestCurrentStats() override { return mRunning; }
    bool GetAchievement(const char* name, bool& achieved) const override;
    bool SetAchievement(const char* name) override;
    bool ClearAchievement(const char* name) override;
    bool StoreStats() override { return mRunning; }
    String GetAchievementDisplayAttribute(const char* name, const char* key) const override;

    String GetPersonaName() const override { return mOptions.personaName; }
    String GetFriendPersonaName(uint64 id) const override;
    String GetCurrentGameLanguage() const override { return mOptions.language; }
    String GetIPCountry() const override { return mOptions.country; }
    bool IsOverlayEnabled() const override { return false; }

    bool SendP2PPacket(uint64 to, const uint8* data, uint32 size, int32 sendType, int32 channel) override;
    bool IsP2PPacketAvailable(uint32& size, int32 channel) override;
    bool ReadP2PPacket(uint8* buffer, uint32 capacity, uint32& size, uint64& sender, int32 channel) override;
    bool AcceptP2PSessionWithUser(uint64 id) override;
    bool CloseP2PSessionWithUser(uint64 id) override;
    bool GetP2PSessionState(uint64 id, SteamP2PState& state) override;

    // The UDP port the stand-in is bound to (0 when not running).
    uint16 GetBoundPort() const;
    // Puts a callback on the queue RunCallbacks delivers.
    void QueueCallback(const SteamCallback& callback) { mCallbacks.push_back(callback); }

private:
    struct Packet {
        uint64 sender = 0;
        std::vector<uint8> bytes;
    };
    struct Peer {
        bool known = false;  // the address below is the peer's
        SocketAddressV4 address;
        bool accepted = false;
        bool announced = false;  // a session request was queued
    };

    // Reads every waiting datagram (bounded per call).
    void Pump();
    void Receive(const StandInMessage& message, const SocketAddressV4& from);
    bool SendMessage(const StandInMessage& message);

    Options mOptions;
    bool mRunning = false;
    uint64 mSteamId = 0;
    SocketHandle mSocket = kInvalidSocket;
    std::vector<SocketAddressV4> mPeerDestinations;
    std::map<uint64, Peer> mPeers;
    std::deque<Packet> mChannels[kStandInChannels];
    std::deque<std::pair<int32, Packet>> mHeld;  // packets of peers not accepted yet
    std::deque<SteamCallback> mCallbacks;
    std::map<int32, CallbackHandler> mHandlers;
    std::map<uint32, std::vector<uint8>> mTickets;
    std::map<std::string, bool> mAchievements;
};
