// Command frames for the companion app: u16 command, u64 payload length, then the payload, all little-endian.
// External synchronization required: one stream belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

class CommandBytesStream {
 public:
  // Size of the frame header: command number and payload length.
  static constexpr uint32_t kHeaderSize = 10;

  CommandBytesStream();
  // A stream holding the header of the given command with payload length 0.
  explicit CommandBytesStream(uint16_t command);
  virtual ~CommandBytesStream();
  CommandBytesStream(const CommandBytesStream&) = delete;
  CommandBytesStream& operator=(const CommandBytesStream&) = delete;

  // Writes the header on a default-constructed stream (no buffer yet).
  void Init(uint16_t command);

  template <typename T, typename = std::enable_if_t<std::is_unsigned<T>::value && !std::is_same<T, bool>::value>>
  CommandBytesStream& operator<<(T value) {
    InterAppendLE(value, sizeof(T));
    return *this;
  }
  // Appends the byte count (u32) and the bytes.
  CommandBytesStream& operator<<(const std::string& value);
  void copy_byte_to(const void* source, uint32_t count);

  // Reads change nothing when fewer bytes are left than the value needs.
  template <typename T, typename = std::enable_if_t<std::is_unsigned<T>::value && !std::is_same<T, bool>::value>>
  CommandBytesStream& operator>>(T& value) {
    uint64_t v = 0;
    if (InterReadLE(v, sizeof(T)))
      value = static_cast<T>(v);
    return *this;
  }
  // Reads a u32 length (little-endian, as written) and that many bytes; too few bytes leave the string as it was.
  CommandBytesStream& operator>>(std::string& value);
  void copy_byte_from(void* destination, uint32_t count);
  // Moves past count bytes without counting them as read.
  void cross_length(uint32_t count);

  void reset_bytes_written() { bytes_written_ = 0; }
  void reset_bytes_read() { bytes_read_ = 0; }
  uint32_t get_bytes_written() const { return bytes_written_; }
  uint32_t get_bytes_read() const { return bytes_read_; }
  uint32_t get_len() const { return len_; }
  char* get_ptr() const { return ptr_; }

  // Stores the payload length: the payload written plus the bytes sent right after the frame.
  void Encode(uint64_t following);

 private:
  void InterAppendLE(uint64_t value, uint32_t size);
  void InterAppend(const void* bytes, uint32_t size);
  bool InterReadLE(uint64_t& value, uint32_t size);
  bool InterRead(void* bytes, uint32_t size);

  bool borrowed_;
  char* ptr_;
  char* cur_;
  uint32_t len_;
  uint32_t bytes_read_;
  uint32_t bytes_written_;
};
