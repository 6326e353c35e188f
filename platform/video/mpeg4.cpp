#include "platform/video/bitstream.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

namespace rv::avi {

namespace {

// Bits read most significant first; past the end they read as zeros.
struct BitReader {
    const uint8_t* p;
    size_t n, at = 0;  // in bits
    uint32_t get(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++at) v = v << 1 | (at / 8 < n ? (p[at / 8] >> (7 - at % 8)) & 1 : 0);
        return v;
    }
    bool ended() const { return at > n * 8; }
};

// The VOP header whose bytes after the start code are p[0..n): true when it says
// its picture is not coded.
bool vopNotCoded(const uint8_t* p, size_t n, int timeBits) {
    BitReader b{p, n};
    b.get(2);  // coding type
    int seconds = 0;
    while (b.get(1) && !b.ended() && ++seconds < 64) {}
    b.get(1);  // marker
    b.get(timeBits);
    b.get(1);  // marker
    return !b.ended() && b.get(1) == 0 && !b.ended();
}

}  // namespace

size_t afterStartCode(const uint8_t* p, size_t n, uint8_t code, uint8_t span) {
    // Finds each 01 byte that could end a start code's prefix, then looks back.
    for (size_t i = 2; i + 1 < n;) {
        const auto* one = static_cast<const uint8_t*>(std::memchr(p + i, 1, n - 1 - i));
        if (!one) break;
        const size_t k = size_t(one - p);
        if (p[k - 1] == 0 && p[k - 2] == 0 && p[k + 1] >= code && p[k + 1] <= code + span) return k + 2;
        i = k + 1;
    }
    return n;
}

Mpeg4Layer mpeg4Layer(const uint8_t* p, size_t n) {
    Mpeg4Layer layer;
    for (size_t at = afterStartCode(p, n, 0xB2); at < n; at = afterStartCode(p + at, n - at, 0xB2) + at) {
        std::string text;
        for (size_t i = at; i < n && p[i] != 0 && text.size() < 64; ++i) text.push_back(char(p[i]));
        int version = 0, build = 0;
        char last = 0;
        int read = std::sscanf(text.c_str(), "DivX%dBuild%d%c", &version, &build, &last);
        if (read < 2) read = std::sscanf(text.c_str(), "DivX%db%d%c", &version, &build, &last);
        if (read >= 2) layer.packed = read == 3 && last == 'p';
    }
    const size_t vol = afterStartCode(p, n, 0x20, 0x0F);
    if (vol >= n) return layer;
    BitReader b{p + vol, n - vol};
    b.get(1);  // random accessible
    b.get(8);  // object type
    int verid = 1;
    if (b.get(1)) {
        verid = int(b.get(4));
        b.get(3);
    }
    if (b.get(4) == 15) b.get(16);  // aspect ratio of its own
    if (b.get(1)) {                 // control parameters
        b.get(3);
        if (b.get(1)) b.get(79);    // buffer parameters
    }
    const uint32_t shape = b.get(2);
    if (shape == 3 && verid != 1) b.get(4);
    b.get(1);
    const uint32_t resolution = b.get(16);
    if (b.ended() || resolution == 0) return layer;
    int bits = 1;
    while (bits < 16 && (uint32_t(1) << bits) < resolution) ++bits;
    layer.timeBits = bits;
    b.get(1);
    if (b.get(1)) b.get(bits);  // a fixed picture rate and its increment
    if (shape != 2) {           // not binary only
        if (shape == 0) b.get(29);  // a rectangle: its width and height between markers
        layer.interlaced = b.get(1) == 1 && !b.ended();
    }
    return layer;
}

bool notCodedVop(const uint8_t* p, size_t n, int timeBits) {
    const size_t vop = afterStartCode(p, n, 0xB6);
    if (vop >= n || timeBits <= 0) return false;
    return vopNotCoded(p + vop, n - vop, timeBits);
}

Access mpeg4Access(const uint8_t* p, size_t n, int timeBits) {
    const size_t vop = afterStartCode(p, n, 0xB6);
    if (vop >= n) return Access::Unknown;
    if ((p[vop] >> 6) != 0) return Access::NotKey;
    return timeBits > 0 && vopNotCoded(p + vop, n - vop, timeBits) ? Access::NotKey : Access::Key;
}

Mpeg4Chunk mpeg4Chunk(const uint8_t* p, size_t n, int timeBits) {
    Mpeg4Chunk c;
    size_t vop = afterStartCode(p, n, 0xB6);
    const size_t group = afterStartCode(p, vop, 0xB3);
    if (group < vop) {
        BitReader b{p + group, vop - group};
        b.get(18);  // time code
        c.closedGroup = b.get(1) == 1 && !b.ended();
    }
    while (vop < n && c.count < int(std::size(c.vops))) {
        Mpeg4Vop& v = c.vops[c.count++];
        v.type = p[vop] >> 6;
        v.coded = timeBits <= 0 || !vopNotCoded(p + vop, n - vop, timeBits);
        vop += afterStartCode(p + vop, n - vop, 0xB6);
    }
    return c;
}

bool carriesPictureOn(const uint8_t* p, size_t n) {
    const size_t first = afterStartCode(p, n, 0xB6);
    if (first >= n) return false;
    return (p[first] >> 6) == 2 || afterStartCode(p + first, n - first, 0xB6) < n - first;
}

}  // namespace rv::avi
