#include "resources/DataTransform.h"

#include <cstring>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "Base/Platform/SystemRandom.h"

namespace {

// The largest input taken: an int length for the cipher calls, with room for
// the padding block.
constexpr size_t kMaxTransformSize = size_t(0x7FFFFFFF) - 2 * DataTransform::kBlockSize;

// AES-128-CBC over a whole buffer; padding handled by the cipher (PKCS#7).
bool RunCipher(bool encode, const uint8* key, const uint8* iv, const uint8* data, size_t size, ByteBuffer& out,
               size_t offset) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context) return false;
    bool ok = EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv, encode ? 1 : 0) == 1;
    out.Resize(offset + size + DataTransform::kBlockSize);
    int written = 0;
    int tail = 0;
    ok = ok && EVP_CipherUpdate(context, out.Data() + offset, &written, data, int(size)) == 1;
    ok = ok && EVP_CipherFinal_ex(context, out.Data() + offset + written, &tail) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) {
        out.Clear();
        return false;
    }
    out.Resize(offset + size_t(written) + size_t(tail));
    return true;
}

}  // namespace

void DataTransform::AddKey(const String& text) { mKeyText += text; }

void DataTransform::AddKey(const char* text) { mKeyText += text; }

void DataTransform::ClearKey() { mKeyText.Clear(); }

void DataTransform::DeriveKey(uint8 key[kBlockSize]) const {
    uint8 digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(mKeyText.CStr()), mKeyText.Length(), digest);
    std::memcpy(key, digest, kBlockSize);
}

bool DataTransform::Encode(const uint8* data, size_t size, ByteBuffer& out) const {
    out.Clear();
    if (size > kMaxTransformSize) return false;
    uint8 iv[kBlockSize];
    if (!Platform::GetSystemRandomBytes(iv, kBlockSize)) return false;
    uint8 key[kBlockSize];
    DeriveKey(key);
    if (!RunCipher(true, key, iv, data, size, out, kHeaderSize)) return false;
    out.Data()[0] = kMark;
    std::memcpy(out.Data() + 1, iv, kBlockSize);
    return true;
}

bool DataTransform::Decode(const uint8* data, size_t size, ByteBuffer& out) const {
    out.Clear();
    if (size < kHeaderSize + kBlockSize || data[0] != kMark) return false;
    const size_t body = size - kHeaderSize;
    if (body % kBlockSize != 0 || body > kMaxTransformSize) return false;
    uint8 key[kBlockSize];
    DeriveKey(key);
    return RunCipher(false, key, data + 1, data + kHeaderSize, body, out, 0);
}
