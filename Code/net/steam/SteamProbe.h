#pragma once
// The probe that opens the peer-to-peer path from a joining player to the
// host of a Steam lobby before the client connects: a datagram of the net
// driver (sequence 0, one message on channel 2 with a 5-bit payload: 24 for
// the probe, 25 for the answer) sent reliably on channel 31; the host
// answers every packet on channel 31, whatever it holds, on channel 30.
#include "Base/Types.h"

class SteamworksApi;

constexpr int32 kSteamProbeChannel = 31;
constexpr int32 kSteamProbeAnswerChannel = 30;
constexpr uint32 kSteamProbeBytes = 5;
extern const uint8 kSteamProbe[kSteamProbeBytes];        // 00 00 09 80 C0
extern const uint8 kSteamProbeAnswer[kSteamProbeBytes];  // 00 00 09 80 C8

// Sends the probe to the host; false when it could not be sent.
bool SendSteamProbe(SteamworksApi& library, uint64 host);
// Host side: reads every packet waiting on the probe channel and answers
// each sender; the number of answers sent.
int32 AnswerSteamProbes(SteamworksApi& library);
// Joiner side: reads every packet waiting on the answer channel; true when
// one came from the probed host.
bool ReadSteamProbeAnswers(SteamworksApi& library, uint64 probedHost);
