// adb transport packets: the six-word message header and a 256 KiB payload.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kMaxPayload = 262144;

struct amessage {
    uint32_t command;
    uint32_t arg0;
    uint32_t arg1;
    uint32_t data_length;
    uint32_t data_check;
    uint32_t magic;
};

struct apacket {
    apacket* next;
    size_t len;
    char* ptr;
    amessage msg;
    char data[kMaxPayload];
};

// A new packet with every header field zeroed (the payload is not cleared); null when memory runs out.
apacket* get_apacket();
void put_apacket(apacket* p);
// Sum of the payload's bytes over msg.data_length (capped at the payload size).
uint32_t calculate_apacket_checksum(const apacket* p);
