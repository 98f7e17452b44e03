// SHA-1 through OpenSSL's EVP interface (the low-level SHA1_* calls are
// deprecated in OpenSSL 3).
#include "sha1.h"

#include <openssl/evp.h>

struct SHA1_STATE {
  EVP_MD_CTX* context;
};

SHA1_STATE* sha1_begin() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return nullptr;
  if (EVP_DigestInit_ex(context, EVP_sha1(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return nullptr;
  }
  SHA1_STATE* state = new SHA1_STATE;
  state->context = context;
  return state;
}

int sha1_feed(SHA1_STATE* state, const void* bytes, size_t n) {
  return EVP_DigestUpdate(state->context, bytes, n) == 1 ? 0 : -1;
}

int sha1_finish(SHA1_STATE* state, uint8_t digest[SHA1_DIGEST_SIZE]) {
  unsigned int length = 0;
  const int ok = EVP_DigestFinal_ex(state->context, digest, &length);
  EVP_MD_CTX_free(state->context);
  delete state;
  return ok == 1 && length == SHA1_DIGEST_SIZE ? 0 : -1;
}
