// The party socket of the matching service: party messages between a party
// host and its members over UDP, one property text per datagram.
//
// Everything read here comes from the network. A datagram that is larger
// than a party message can be, is not zero-terminated text or does not parse
// as a party message is refused with a log line (at most one a second, the
// rest counted). Refusals, party states and game session news are taken only
// from the party host's address, and a leave only from a member's own
// address, so another machine of the network cannot break a party up.
#include <algorithm>
#include <cstring>

#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Timer.h"
#include "net/LanMatchingService.h"
#include "net/PlayerProfile.h"
#include "net/VoiceMgr.h"
#include "types/Setting.h"

namespace {

UInt16Setting gPartyPort("MatchingService", "PartyPort", 0, kPartyPort);

// Largest party datagram read: a party state of 4 members with long names
// stays well below it.
constexpr uint32 kPartyDatagramBytes = 2048;
// Voice channel of party members.
constexpr int32 kPartyVoiceChannels = 2;

}  // namespace

bool LanMatchingService::OpenPartySocket() {
    if (mPartySocket == kInvalidSocket) {
        mPartySocket = OpenUdpSocket();
        SocketAddressV4 local;
        std::memcpy(local.bytes, mPartyBindAddress, 4);
        local.port = gPartyPort.Get();
        if (mPartySocket == kInvalidSocket || !BindSocket(mPartySocket, local) ||
            SetSocketNonBlocking(mPartySocket) != 0) {
            gLogSys.Print(kLogWarning, "MatchingService: no party socket on port %u (%s)", unsigned(local.port),
                          DescribeSocketError(GetSocketError()).CStr());
            ClosePartySocket();
            return false;
        }
        mPartyRefused = 0;
    }
    // A hosting machine answers slot queries from parties while its party
    // socket is up.
    OpenHostQuerySocket();
    return true;
}

void LanMatchingService::ClosePartySocket() {
    if (mPartySocket != kInvalidSocket) CloseSocketHandle(mPartySocket);
    mPartySocket = kInvalidSocket;
}

uint16 LanMatchingService::GetPartySocketPort() const {
    SocketAddressV4 bound;
    if (mPartySocket == kInvalidSocket || !GetSocketAddress(mPartySocket, bound)) return 0;
    return bound.port;
}

bool LanMatchingService::SendPartyText(const String& text, const String& addressText) {
    SocketAddressV4 to;
    if (mPartySocket == kInvalidSocket || !DecodeAddressText(addressText, to.bytes)) return false;
    to.port = gPartyPort.Get();
    // The text goes with its terminating zero.
    return SendDatagram(mPartySocket, reinterpret_cast<const uint8*>(text.CStr()), text.Length() + 1, to) > 0;
}

void LanMatchingService::NotePartyRefusal(const String& sender, const char* why) {
    ++mPartyRefused;
    const int64 now = GetTimerCounter();
    if (mPartyRefusalLogTicks != 0 && now - mPartyRefusalLogTicks < SecondsToTicks(1.0)) {
        ++mPartyRefusalsLeftOut;
        return;
    }
    uint8 address[4] = {0, 0, 0, 0};
    char from[32] = "an unknown sender";
    if (DecodeAddressText(sender, address))
        FormatString(from, sizeof(from), "%u.%u.%u.%u", unsigned(address[0]), unsigned(address[1]),
                     unsigned(address[2]), unsigned(address[3]));
    gLogSys.Print(kLogWarning, "MatchingService: a party datagram from %s %s: refused (%u more in the last second left out of the log)",
                  from, why, unsigned(mPartyRefusalsLeftOut));
    mPartyRefusalLogTicks = now;
    mPartyRefusalsLeftOut = 0;
}

bool LanMatchingService::ReceivePartyText(String& text, String& sender) {
    if (mPartySocket == kInvalidSocket) return false;
    uint8 datagram[kPartyDatagramBytes];
    uint32 size = 0;
    SocketAddressV4 from;
    // A bounded number of refused datagrams per call, so that one bad
    // datagram does not hold up a good one behind it.
    for (int32 tries = 0; tries < 8; ++tries) {
        const ReceiveResult received = ReceiveDatagram(mPartySocket, datagram, sizeof(datagram), size, from);
        if (received == ReceiveResult::kOversized) {
            NotePartyRefusal(String("?"), "is larger than a party message");
            continue;
        }
        if (received != ReceiveResult::kReceived) return false;
        sender = EncodeAddressText(from.bytes);
        const void* end = size > 0 ? std::memchr(datagram, 0, size) : nullptr;
        if (!end) {
            NotePartyRefusal(sender, "is not zero-terminated text");
            continue;
        }
        text = String(reinterpret_cast<const char*>(datagram));
        return true;
    }
    return false;
}

void LanMatchingService::CallPartyCallback(int32 code, const char* key) {
    if (mPartyCallback) mPartyCallback(mPartyCallbackContext, code, String(key));
}

namespace {

PartyMember LocalPartyMember(const String& profileName) {
    PartyMember member;
    member.name = profileName;
    member.matchMakingString = profileName;
    if (PlayerProfile* profile = GetPlayerProfileMgr().GetPlayerProfile(0)) member.onlineId = profile->GetOnlineId();
    member.local = true;
    return member;
}

void RegisterPartyMemberVoice(const PartyMember& member) {
    VoiceMgr& voice = VoiceMgrSeam::Get();
    if (member.local || voice.IsTalkerActive(member.matchMakingString)) return;
    voice.SetTalkerChannels(member.matchMakingString, kPartyVoiceChannels);
}

}  // namespace

bool LanMatchingService::HostParty() {
    if (!OpenPartySocket()) return false;
    // Voice chat starts afresh for the party.
    ShutdownVoiceMgr();
    VoiceMgr::Create(false);
    mPartyHost = true;
    mPartyState = MatchingServiceData::kPartyJoined;
    mPartyHostName = mProfileName;
    mPartyHostAddress.Clear();
    mPartyMembers.clear();
    mPartyMembers.push_back(LocalPartyMember(mProfileName));
    mPartyHeartbeat = 0.0f;
    return true;
}

bool LanMatchingService::JoinParty(const String& hostAddressText) {
    uint8 address[4];
    if (!DecodeAddressText(hostAddressText, address) || !OpenPartySocket()) return false;
    mPartyHost = false;
    mPartyState = MatchingServiceData::kPartyJoining;
    mPartyHostAddress = hostAddressText;
    mPartyMembers.clear();
    mPartyMembers.push_back(LocalPartyMember(mProfileName));
    mPartySilence = 0.0f;
    mPartyHeartbeat = 0.0f;
    SendPartyMessageTo(kPartyMemberInfo, hostAddressText);
    return true;
}

void LanMatchingService::LeavePartySession() {
    if (mPartyState == MatchingServiceData::kPartyNone) return;
    if (mPartyHost)
        SendPartyMessage(kPartyLeaving);
    else if (!mPartyHostAddress.IsEmpty())
        SendPartyMessageTo(kPartyLeaving, mPartyHostAddress);
    mPartyState = MatchingServiceData::kPartyNone;
    mPartyHost = false;
    mPartyMembers.clear();
    mPartyHostAddress.Clear();
    mPartyHostName.Clear();
    // The party's voice chat ends with it unless a game session keeps it.
    if (!mSession) ShutdownVoiceMgr();
}

void LanMatchingService::SendPartyMessageTo(int32 type, const String& addressText) {
    PartyMessage message;
    message.type = type;
    const PartyMember local = LocalPartyMember(mProfileName);
    if (type == kPartyMemberInfo) {
        message.name = local.name;
        message.onlineId = local.onlineId;
        message.matchMakingString = local.matchMakingString;
    } else if (type == kPartyState) {
        for (const PartyMember& member : mPartyMembers)
            message.members.PushBack(PartyMemberText{member.name, member.onlineId, member.matchMakingString});
        message.gameSessionActive = mSession != nullptr;
        message.hostName = mProfileName;
    } else if (type == kPartyGameSession) {
        message.hostName = mProfileName;
    }
    SendPartyText(BuildPartyMessage(message), addressText);
}

void LanMatchingService::SendPartyMessage(int32 type) {
    if (mPartyMembers.size() <= 1) return;
    for (const PartyMember& member : mPartyMembers)
        if (!member.local && !member.address.IsEmpty()) SendPartyMessageTo(type, member.address);
    // The party host reserves places in its own game for its members.
    if (type == kPartyGameSession && mSession && mHost)
        mReservations.Reserve(mProfileName, int32(mPartyMembers.size()) - 1);
}

void LanMatchingService::AddPartyMember(const PartyMember& member) {
    for (const PartyMember& existing : mPartyMembers)
        if (existing.name == member.name) return;
    mPartyMembers.push_back(member);
    if (mPartyHost) SendPartyMessage(kPartyState);
}

void LanMatchingService::RemovePartyMember(const String& address) {
    auto found = std::find_if(mPartyMembers.begin(), mPartyMembers.end(),
                              [&](const PartyMember& m) { return !m.local && m.address == address; });
    if (found == mPartyMembers.end()) return;
    VoiceMgr& voice = VoiceMgrSeam::Get();
    if (voice.IsTalkerActive(found->matchMakingString)) voice.UnregisterRemoteTalker(found->matchMakingString);
    mPartyMembers.erase(found);
    SendPartyMessage(kPartyState);
}

void LanMatchingService::ProcessPartyMessages() {
    String text, sender;
    if (!ReceivePartyText(text, sender)) return;
    PartyMessage message;
    if (!ParsePartyMessage(text.CStr(), text.Length(), message)) {
        NotePartyRefusal(sender, "is not a party message");
        return;
    }
    const bool fromHost = !mPartyHost && !mPartyHostAddress.IsEmpty() && sender == mPartyHostAddress;
    const bool partyOn = mPartyState != MatchingServiceData::kPartyNone;
    switch (message.type) {
    case kPartyMemberInfo: {
        PartyMember member;
        member.name = message.name;
        member.address = sender;
        member.onlineId = message.onlineId;
        member.matchMakingString = message.matchMakingString;
        const bool roomInParty = int32(mPartyMembers.size()) < kMaxPartyMembers;
        if (mSession && mState != kMatchingCreatingSession) {
            const int64 filled = int64(mSession->filledPublic) + mSession->filledPrivate;
            if (mPartyHost && roomInParty && filled < mSession->settings.maxPlayers) {
                AddPartyMember(member);
                SendPartyMessageTo(kPartyGameSession, sender);
            } else {
                SendPartyMessageTo(kPartyRefusal, sender);
            }
        } else if (mPartyHost && roomInParty) {
            AddPartyMember(member);
            RegisterPartyMemberVoice(member);
        } else {
            SendPartyMessageTo(kPartyRefusal, sender);
        }
        break;
    }
    case kPartyRefusal:
        if (!fromHost) return NotePartyRefusal(sender, "refuses a party this machine did not ask to join");
        LeavePartySession();
        CallPartyCallback(0, "Menu/NoSessionFound");
        return;
    case kPartyLeaving:
        if (mPartyHost) {
            RemovePartyMember(sender);
        } else if (fromHost) {
            // The party host left: the party ends here without telling it.
            mPartyHostAddress.Clear();
            LeavePartySession();
            return;
        }
        break;
    case kPartyState: {
        if (!fromHost || !partyOn) return NotePartyRefusal(sender, "sends a party state from outside the party");
        if (mPartyState != MatchingServiceData::kPartyJoined) {
            ShutdownVoiceMgr();
            VoiceMgr::Create(false);
        }
        mPartyMembers.clear();
        for (uint32 i = 0; i < message.members.Size(); ++i) {
            PartyMember member;
            member.name = message.members[i].name;
            member.onlineId = message.members[i].onlineId;
            member.matchMakingString = message.members[i].matchMakingString;
            member.local = member.name == mProfileName;
            mPartyMembers.push_back(member);
            if (!message.gameSessionActive) RegisterPartyMemberVoice(member);
        }
        if (mPartyState != MatchingServiceData::kPartyJoined) {
            mPartyHostName = message.hostName;
            if (!message.gameSessionActive) {
                mPartyState = MatchingServiceData::kPartyJoined;
                CallPartyCallback(1, "");
            }
        }
        break;
    }
    case kPartyGameSession:
        if (!fromHost || !partyOn) return NotePartyRefusal(sender, "sends a game session from outside the party");
        mPartyHostName = message.hostName;
        if (mPartyState != MatchingServiceData::kPartyJoined) {
            mPartyState = MatchingServiceData::kPartyJoined;
            CallPartyCallback(1, "");
        }
        break;
    default:
        break;
    }
    if (mPartyHost) {
        for (PartyMember& member : mPartyMembers)
            if (!member.local && member.address == sender) member.silence = 0.0f;
    } else if (fromHost) {
        mPartySilence = 0.0f;
    }
}

void LanMatchingService::UpdateParty(float elapsed) {
    // Outside a party too, waiting datagrams are read (and join requests
    // refused) so that they do not pile up.
    ProcessPartyMessages();
    if (mPartyState != MatchingServiceData::kPartyJoining && mPartyState != MatchingServiceData::kPartyJoined) return;
    if (mPartyState == MatchingServiceData::kPartyJoined) {
        mPartyHeartbeat += elapsed;
        if (mPartyHeartbeat > kPartyHeartbeatSeconds) {
            mPartyHeartbeat = 0.0f;
            if (mPartyHost)
                SendPartyMessage(kPartyHeartbeat);
            else
                SendPartyMessageTo(kPartyHeartbeat, GetPartyHostAddress());
        }
    }
    if (!mPartyHost) {
        mPartySilence += elapsed;
        if (mPartySilence > kPartySilenceSeconds) LeavePartySession();
        return;
    }
    bool removed = false;
    for (auto it = mPartyMembers.begin(); it != mPartyMembers.end();) {
        if (it->local) {
            ++it;
            continue;
        }
        it->silence += elapsed;
        if (it->silence > kPartySilenceSeconds) {
            it = mPartyMembers.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) SendPartyMessage(kPartyState);
}
