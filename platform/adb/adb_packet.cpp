// Allocation and checksum of adb transport packets.
#include "adb/adb_packet.h"

#include <new>

// Hands out heap-allocated packets with cleared headers, frees them, and adds up payload bytes for
// the checksum.
apacket* get_apacket()
{
    apacket* p = new (std::nothrow) apacket;
    if (p == nullptr)
        return nullptr;
    p->next = nullptr;
    p->len = 0;
    p->ptr = nullptr;
    p->msg = amessage {};
    return p;
}

void put_apacket(apacket* p) { delete p; }

uint32_t calculate_apacket_checksum(const apacket* p)
{
    uint32_t sum = 0;
    // The cap keeps the loop inside data even when data_length holds a larger value.
    size_t len = p->msg.data_length < kMaxPayload ? p->msg.data_length : kMaxPayload;
    for (size_t i = 0; i < len; ++i)
        sum += static_cast<unsigned char>(p->data[i]);
    return sum;
}
