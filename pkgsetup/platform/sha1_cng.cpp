// SHA-1 through the platform's CNG provider (bcrypt.dll), so the setup
// program carries no digest code of its own.
#include "sha1.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

struct SHA1_STATE {
  BCRYPT_ALG_HANDLE algorithm;
  BCRYPT_HASH_HANDLE hash;
};

static bool succeeded(NTSTATUS status) {
  return status >= 0;
}

static void release(SHA1_STATE* state) {
  if (state->hash) BCryptDestroyHash(state->hash);
  if (state->algorithm) BCryptCloseAlgorithmProvider(state->algorithm, 0);
  free(state);
}

SHA1_STATE* sha1_begin() {
  SHA1_STATE* state = static_cast<SHA1_STATE*>(calloc(1, sizeof(SHA1_STATE)));
  if (!state) return nullptr;
  // With a null hash-object buffer CNG allocates the object itself.
  if (!succeeded(BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA1_ALGORITHM,
                                             nullptr, 0)) ||
      !succeeded(BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0))) {
    release(state);
    return nullptr;
  }
  return state;
}

int sha1_feed(SHA1_STATE* state, const void* bytes, size_t n) {
  const UCHAR* from = static_cast<const UCHAR*>(bytes);
  while (n > 0) {
    const ULONG piece = static_cast<ULONG>(n > 0x40000000 ? 0x40000000 : n);
    if (!succeeded(BCryptHashData(state->hash, const_cast<UCHAR*>(from), piece, 0))) return -1;
    from += piece;
    n -= piece;
  }
  return 0;
}

int sha1_finish(SHA1_STATE* state, uint8_t digest[SHA1_DIGEST_SIZE]) {
  const bool ok = succeeded(BCryptFinishHash(state->hash, digest, SHA1_DIGEST_SIZE, 0));
  release(state);
  return ok ? 0 : -1;
}
