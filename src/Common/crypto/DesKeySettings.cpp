// The DES key settings, held in memory only, behind one lock.
#include "crypto/DesKeySettings.h"

#include <cctype>
#include <mutex>

namespace zu {
namespace crypto {

namespace {

// Keeps the DES keys in one process-wide object. The setters check their input before taking the
// lock, so refused input changes nothing; the getters copy under the same lock, so a key and its
// IV come from the same SetDesKeyA call.
const std::string::size_type kDesBytes = 8;

struct DesKeys {
  std::mutex lock;
  std::string keyA, ivA, keyB;
};

// Created on first use, so a setter may run even during static initialization.
DesKeys& InterKeys() {
  static DesKeys keys;
  return keys;
}

}  // namespace

bool SetDesKeyA(const std::string& key, const std::string& iv) {
  const bool clear = key.empty() && iv.empty();
  if (!clear && (key.size() != kDesBytes || iv.size() != kDesBytes)) return false;
  DesKeys& keys = InterKeys();
  std::lock_guard<std::mutex> guard(keys.lock);
  keys.keyA = key;
  keys.ivA = iv;
  return true;
}

bool SetDesKeyB(const std::string& key) {
  if (!key.empty() && key.size() != kDesBytes) return false;
  // Taken as unsigned char because isprint is undefined for negative values.
  for (unsigned char c : key) {
    if (!std::isprint(c)) return false;
  }
  DesKeys& keys = InterKeys();
  std::lock_guard<std::mutex> guard(keys.lock);
  keys.keyB = key;
  return true;
}

bool GetDesKeyA(std::string& key, std::string& iv) {
  DesKeys& keys = InterKeys();
  std::lock_guard<std::mutex> guard(keys.lock);
  // Testing the key is enough, because SetDesKeyA stores key and IV both full or both empty.
  if (keys.keyA.empty()) return false;
  key = keys.keyA;
  iv = keys.ivA;
  return true;
}

bool GetDesKeyB(std::string& key) {
  DesKeys& keys = InterKeys();
  std::lock_guard<std::mutex> guard(keys.lock);
  if (keys.keyB.empty()) return false;
  key = keys.keyB;
  return true;
}

}  // namespace crypto
}  // namespace zu
