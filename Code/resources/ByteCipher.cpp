#include "resources/ByteCipher.h"

#include <openssl/evp.h>

#include <cstring>

ByteCipher::ByteCipher(const String& keyText) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::memset(mKey, 0, sizeof(mKey));
    if (EVP_Digest(keyText.CStr(), keyText.Length(), digest, &length, EVP_sha256(), nullptr) == 1 && length >= 16)
        std::memcpy(mKey, digest, sizeof(mKey));
}

bool ByteCipher::Run(std::vector<uint8>& bytes, bool encipher) const {
    if (bytes.empty()) return true;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context) return false;
    std::vector<uint8> out(bytes.size() + kBlockSize);
    int written = 0;
    int last = 0;
    const bool ok = EVP_CipherInit_ex(context, EVP_aes_128_ecb(), nullptr, mKey, nullptr, encipher ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                    EVP_CipherUpdate(context, out.data(), &written, bytes.data(), int(bytes.size())) == 1 &&
                    EVP_CipherFinal_ex(context, out.data() + written, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) return false;
    out.resize(size_t(written + last));
    bytes.swap(out);
    return true;
}

bool ByteCipher::Encipher(std::vector<uint8>& bytes) const {
    const size_t padded = (bytes.size() + kBlockSize - 1) / kBlockSize * kBlockSize;
    bytes.resize(padded, 0);
    return Run(bytes, true);
}

bool ByteCipher::Decipher(std::vector<uint8>& bytes) const {
    if (bytes.size() % kBlockSize != 0) return false;
    return Run(bytes, false);
}
