#pragma once
// The voice codec of the Steamworks stand-in: lossless, 16-bit mono PCM
// captured at kStandInVoiceRate. Each sample is stored as its difference to
// the one before (the first to 0), zigzag-mapped to an unsigned number and
// written in 7-bit groups, least significant first, the top bit of a byte
// saying that another follows: 1 to 3 bytes a sample, 1 for quiet speech.
//
// Decoding checks every byte: a number of more than 3 bytes, one cut off at
// the end, or a sample leaving the 16-bit range makes the data corrupt.
#include "Base/Types.h"

constexpr uint32 kStandInVoiceRate = 11000;
// The rates DecompressVoice gives.
constexpr uint32 kStandInVoiceMinRate = 1000;
constexpr uint32 kStandInVoiceMaxRate = 48000;

// Encodes samples into out until the next would not fit; the samples taken
// (written: the bytes).
uint32 EncodeStandInVoice(const int16* samples, uint32 count, uint8* out, uint32 capacity, uint32& written);
// The encoded size of the samples.
uint32 StandInVoiceSize(const int16* samples, uint32 count);
// Decodes the data into 16-bit PCM (little-endian) at sampleRate (nearest
// sample). A SteamVoiceResult: kSteamVoiceOK; kSteamVoiceBufferTooSmall with
// written = the bytes needed; kSteamVoiceDataCorrupted for bad data or a rate
// outside kStandInVoiceMinRate..kStandInVoiceMaxRate.
int32 DecodeStandInVoice(const uint8* data, uint32 size, uint8* out, uint32 capacity, uint32& written,
                         uint32 sampleRate);
