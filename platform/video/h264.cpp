#include "platform/video/bitstream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rv::avi {

namespace {

// An H.264 SEI unit (after its header byte) holds a recovery point.
bool hasRecoveryPoint(const uint8_t* p, size_t n) {
    std::vector<uint8_t> b;  // without the emulation prevention bytes
    b.reserve(n);
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        b.push_back(p[i]);
    }
    size_t i = 0;
    while (i < b.size() && b[i] != 0x80) {  // the stop bit ends the messages
        uint32_t type = 0, size = 0;
        for (; i < b.size() && b[i] == 0xFF; ++i) type += 255;
        if (i >= b.size()) return false;
        type += b[i++];
        for (; i < b.size() && b[i] == 0xFF; ++i) size += 255;
        if (i >= b.size()) return false;
        size += b[i++];
        if (type == 6) return true;
        i += size;
    }
    return false;
}

}  // namespace

Access h264Access(const uint8_t* p, size_t n, int nalLength) {
    auto unit = [](const uint8_t* u, size_t len) {
        if (len == 0) return Access::Unknown;
        switch (u[0] & 0x1F) {
        case 5: return Access::Key;
        case 6: return hasRecoveryPoint(u + 1, len - 1) ? Access::Key : Access::Unknown;
        case 1: case 2: case 3: case 4: return Access::NotKey;
        default: return Access::Unknown;
        }
    };
    size_t i = 0;
    if (nalLength > 0) {
        while (i + size_t(nalLength) <= n) {
            size_t len = 0;
            for (int k = 0; k < nalLength; ++k) len = len << 8 | p[i + size_t(k)];
            i += size_t(nalLength);
            const Access a = unit(p + i, std::min(len, n - i));
            if (a != Access::Unknown || len > n - i) return a;
            i += len;
        }
        return Access::Unknown;
    }
    auto startAfter = [&](size_t from) {
        for (size_t k = from + 2; k < n;) {
            const auto* one = static_cast<const uint8_t*>(std::memchr(p + k, 1, n - k));
            if (!one) break;
            k = size_t(one - p);
            if (p[k - 1] == 0 && p[k - 2] == 0) return k + 1;
            ++k;
        }
        return n;
    };
    for (i = startAfter(0); i < n;) {
        const size_t next = startAfter(i);
        const Access a = unit(p + i, (next < n ? next - 3 : n) - i);
        if (a != Access::Unknown) return a;
        i = next;
    }
    return Access::Unknown;
}

}  // namespace rv::avi
