// The signing step of a written iTunes database: the bundle's signer "brevisk" run on the file in place.
// Safe for concurrent use (each database file is signed by the one operation that wrote it).
#pragma once

#include <cstddef>
#include <string>

namespace zu {
namespace itdb {

// The setting (Tavro.ini [Tavro]) with the signing key in hex; handed to the signer in its environment.
constexpr char kSigningKeySetting[] = "DatabaseSigningKey";
// The signer's environment variable that carries the key.
constexpr char kSignerKeyVariable[] = "BREVISK_KEY";
// How long the signer may take.
constexpr int kSignerSeconds = 120;
// The shortest root header with room for the signature (32 bytes at offset 192).
constexpr int kSignableHeaderBytes = 224;

enum class SignOutcome {
  kSigned,   // the signer ran to its end (its own verdict is not looked at)
  kNoKey,    // no key is set: the database stays unsigned (said once in the log)
  kRefused,  // the header has no room for the signature, or the signer is missing, not trusted or not started
};

// Runs the signer with the path, the identifier bytes as 40 lower-case hex digits and the scheme, each one
// argument, no shell; returns once it has exited. headerBytes is the length of the file's root header.
SignOutcome SignDatabase(const std::string& path, int headerBytes, const unsigned char* id, size_t idBytes, int scheme);

}  // namespace itdb
}  // namespace zu
