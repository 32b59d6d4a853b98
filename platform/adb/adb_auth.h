// adb authentication keys: an RSA-2048 private key and its public key in the adb format.
#pragma once

#include <string>

// Writes the private key (PEM) to path and the public key to path + ".pub"; 0 on success, 1 on failure.
int adb_auth_keygen(const char* path);
// The adb form of an RSA public key given by its modulus (big-endian bytes) and exponent:
// base64 of { words, n0inv, modulus LE, R^2 mod n LE, exponent }, all 32-bit words little-endian.
bool adb_auth_encode_public_key(const unsigned char* modulus, size_t modulus_len, unsigned exponent, std::string* out);
