// SHA-1 digest (FIPS 180-1) from the system's own implementation: OpenSSL's
// libcrypto natively, CNG (bcrypt.dll) on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SHA1_DIGEST_SIZE = 20;

// One running digest; opaque, released by sha1_finish.
struct SHA1_STATE;

// Starts a digest; returns null when the system refuses to provide one.
SHA1_STATE* sha1_begin();
// Feeds n bytes; returns 0, or -1 when the system reports a failure.
int sha1_feed(SHA1_STATE* state, const void* bytes, size_t n);
// Writes the 20 digest bytes and releases the state; returns 0, or -1 on
// failure (the state is released either way).
int sha1_finish(SHA1_STATE* state, uint8_t digest[SHA1_DIGEST_SIZE]);
