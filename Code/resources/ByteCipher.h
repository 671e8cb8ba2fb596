#pragma once
// ByteCipher: a keyed block cipher over byte arrays, shared with the
// statistics server (player-name validation). AES-128 in ECB mode; the key
// is the first 16 bytes of the SHA-256 of the key text. Enciphering pads the
// bytes with zeros to whole 16-byte blocks; deciphering takes whole blocks
// only. Both replace the array's contents with the result.
#include <cstdint>
#include <vector>

#include "Base/String.h"
#include "Base/Types.h"

class ByteCipher {
public:
    static constexpr uint32 kBlockSize = 16;

    explicit ByteCipher(const String& keyText);

    // False only when the cipher library fails.
    bool Encipher(std::vector<uint8>& bytes) const;
    // False (bytes unchanged) when the length is not whole blocks or the
    // cipher library fails.
    bool Decipher(std::vector<uint8>& bytes) const;

private:
    bool Run(std::vector<uint8>& bytes, bool encipher) const;

    uint8 mKey[16];
};
