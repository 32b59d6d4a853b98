// Command frame building and reading.
#include "CommandBytesStream.h"

#include <cstring>

namespace {
// Spare bytes left after the value that made the buffer grow.
constexpr uint32_t kGrowthSpare = 10;
}  // namespace

CommandBytesStream::CommandBytesStream()
    : borrowed_(false), ptr_(nullptr), cur_(nullptr), len_(0), bytes_read_(0), bytes_written_(0) {}

CommandBytesStream::CommandBytesStream(uint16_t command) : CommandBytesStream() { Init(command); }

CommandBytesStream::~CommandBytesStream() {
  if (!borrowed_)
    delete[] ptr_;
}

// The zero reserves bytes 2 to 9 for the payload length, which Encode fills in later. On a stream
// that already has a buffer the call does nothing, so a second header cannot be added.
void CommandBytesStream::Init(uint16_t command) {
  if (ptr_ != nullptr)
    return;
  *this << command << static_cast<uint64_t>(0);
}

CommandBytesStream& CommandBytesStream::operator<<(const std::string& value) {
  *this << static_cast<uint32_t>(value.size());
  InterAppend(value.data(), static_cast<uint32_t>(value.size()));
  return *this;
}

void CommandBytesStream::copy_byte_to(const void* source, uint32_t count) { InterAppend(source, count); }

// "abc" is stored as 03 00 00 00 61 62 63. When the length exceeds the bytes left, the text stays
// as it was, but the four length bytes remain consumed.
CommandBytesStream& CommandBytesStream::operator>>(std::string& value) {
  uint64_t size = 0;
  if (!InterReadLE(size, 4))
    return *this;
  if (size <= len_) {
    value.assign(cur_, static_cast<size_t>(size));
    InterRead(nullptr, static_cast<uint32_t>(size));
  }
  return *this;
}

void CommandBytesStream::copy_byte_from(void* destination, uint32_t count) {
  if (count != 0)
    InterRead(destination, count);
}

void CommandBytesStream::cross_length(uint32_t count) {
  if (count <= len_) {
    cur_ += count;
    len_ -= count;
  }
}

// Overwrites the length in place without moving the cursor, so it can be called again after more
// appends. With 15 bytes written and 100 following, it stores 5 + 100 = 105. The size check keeps
// the subtraction from wrapping below zero.
void CommandBytesStream::Encode(uint64_t following) {
  if (ptr_ == nullptr || bytes_written_ < kHeaderSize)
    return;
  uint64_t length = bytes_written_ - kHeaderSize + following;
  for (int i = 0; i < 8; ++i)
    ptr_[2 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
}

void CommandBytesStream::InterAppendLE(uint64_t value, uint32_t size) {
  unsigned char bytes[8];
  for (uint32_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
  InterAppend(bytes, size);
}

// Appends and reads share cur_ and len_, which here means free bytes. On an empty stream a 2-byte
// command allocates 0 + 2 + 10 = 12 bytes and leaves 10 free. Growth moves the data, so an earlier
// get_ptr() result is then invalid.
void CommandBytesStream::InterAppend(const void* bytes, uint32_t size) {
  if (len_ < size) {
    char* grown = new char[bytes_written_ + size + kGrowthSpare];
    if (bytes_written_ != 0)
      std::memcpy(grown, ptr_, bytes_written_);
    if (!borrowed_)
      delete[] ptr_;
    borrowed_ = false;
    ptr_ = grown;
    cur_ = grown + bytes_written_;
    len_ = size + kGrowthSpare;
  }
  if (size != 0)
    std::memcpy(cur_, bytes, size);
  cur_ += size;
  len_ -= size;
  bytes_written_ += size;
}

bool CommandBytesStream::InterReadLE(uint64_t& value, uint32_t size) {
  unsigned char bytes[8] = {};
  if (!InterRead(bytes, size))
    return false;
  value = 0;
  for (uint32_t i = 0; i < size; ++i)
    value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return true;
}

// All or nothing: on failure the cursor and counters stay put. A null target skips the bytes but
// still counts them as read.
bool CommandBytesStream::InterRead(void* bytes, uint32_t size) {
  if (cur_ == nullptr || size > len_)
    return false;
  if (bytes != nullptr)
    std::memcpy(bytes, cur_, size);
  cur_ += size;
  len_ -= size;
  bytes_read_ += size;
  return true;
}
