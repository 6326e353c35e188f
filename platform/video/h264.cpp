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

namespace {

// Calls `unit` with each NAL unit of p[0..n) (its header byte first) until it
// returns true; the units follow start codes, or with `nalLength` > 0 each is led
// by its length in that many bytes. A unit cut off by the end is given as far as
// it goes.
template <class Unit>
void forEachUnit(const uint8_t* p, size_t n, int nalLength, Unit unit) {
    if (nalLength > 0) {
        for (size_t i = 0; i + size_t(nalLength) <= n;) {
            size_t len = 0;
            for (int k = 0; k < nalLength; ++k) len = len << 8 | p[i + size_t(k)];
            i += size_t(nalLength);
            if (unit(p + i, std::min(len, n - i)) || len > n - i) return;
            i += len;
        }
        return;
    }
    // Where the bytes after the next start code from `from` begin, or n.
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
    for (size_t i = startAfter(0); i < n;) {
        const size_t next = startAfter(i);
        if (unit(p + i, (next < n ? next - 3 : n) - i)) return;
        i = next;
    }
}

}  // namespace

Access h264Access(const uint8_t* p, size_t n, int nalLength) {
    Access a = Access::Unknown;
    forEachUnit(p, n, nalLength, [&](const uint8_t* u, size_t len) {
        if (len == 0) return false;
        switch (u[0] & 0x1F) {
        case 5: a = Access::Key; break;
        case 6: a = hasRecoveryPoint(u + 1, len - 1) ? Access::Key : Access::Unknown; break;
        case 1: case 2: case 3: case 4: a = Access::NotKey; break;
        default: a = Access::Unknown; break;
        }
        return a != Access::Unknown;
    });
    return a;
}

int h264Idr(const uint8_t* p, size_t n, int nalLength) {
    int idr = -1;
    forEachUnit(p, n, nalLength, [&](const uint8_t* u, size_t len) {
        const int type = len > 0 ? u[0] & 0x1F : 0;
        if (type >= 1 && type <= 5) idr = type == 5;
        return idr >= 0;
    });
    return idr;
}

bool h264Unreferenced(const uint8_t* p, size_t n, int nalLength) {
    int slices = 0;
    bool referenced = false;
    forEachUnit(p, n, nalLength, [&](const uint8_t* u, size_t len) {
        const int type = len > 0 ? u[0] & 0x1F : 0;
        if (type >= 1 && type <= 5) {
            ++slices;
            referenced = (u[0] & 0x60) != 0;
        }
        return referenced;
    });
    return slices > 0 && !referenced;
}

}  // namespace rv::avi
