#include "platform/text.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace rv {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

enum Direction { ToUtf8, ToCp932 };

iconv_t openConverter(Direction d) {
    iconv_t cd = d == ToUtf8 ? iconv_open("UTF-8", "CP932") : iconv_open("CP932", "UTF-8");
    if (cd == kNoConverter) throw std::runtime_error("iconv cannot convert text");
    return cd;
}

// Set when the thread's kept converters are gone: objects destroyed after them at
// the end of the thread (or of the program) still convert, one converter a call.
thread_local bool t_convertersGone = false;

// The two converters of a thread, opened on first use and kept: opening one
// costs far more than converting a typical line of a data file.
class Converters {
public:
    Converters() = default;
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;
    ~Converters() {
        for (iconv_t cd : cds_)
            if (cd != kNoConverter) iconv_close(cd);
        t_convertersGone = true;
    }
    iconv_t get(Direction d) {
        if (cds_[d] == kNoConverter) cds_[d] = openConverter(d);
        // Back to the initial state, whatever the last conversion left.
        iconv(cds_[d], nullptr, nullptr, nullptr, nullptr);
        return cds_[d];
    }

private:
    iconv_t cds_[2] = {kNoConverter, kNoConverter};
};

// A converter for one call, closed when the call ends.
struct OwnConverter {
    iconv_t cd = kNoConverter;
    OwnConverter() = default;
    OwnConverter(const OwnConverter&) = delete;
    OwnConverter& operator=(const OwnConverter&) = delete;
    ~OwnConverter() {
        if (cd != kNoConverter) iconv_close(cd);
    }
};

// The thread's kept converter for a direction, or one of `own` after the
// thread's converters are gone.
iconv_t converter(Direction direction, OwnConverter& own) {
    if (t_convertersGone) return own.cd = openConverter(direction);
    thread_local Converters converters;
    return converters.get(direction);
}

// One iconv conversion; on an unconvertible input byte, appends `bad` to the
// output and skips `skip` bytes, then goes on.
std::string convert(Direction direction, std::string_view in, std::string_view bad, bool utf8Input) {
    OwnConverter own;
    iconv_t cd = converter(direction, own);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[1024];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (an incomplete sequence at the end): replace and skip.
        out.append(bad);
        size_t skip = 1;
        if (utf8Input) {
            // A valid UTF-8 character CP932 cannot hold stands for one "?".
            unsigned char c = static_cast<unsigned char>(*src);
            size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            skip = 1;
            while (skip < n && skip < left &&
                   (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80)
                ++skip;
        }
        src += skip;
        left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    return out;
}

}  // namespace

std::string cp932ToUtf8(std::string_view cp932) {
    return convert(ToUtf8, cp932, "\xEF\xBF\xBD", false);
}

std::string utf8ToCp932(std::string_view utf8) {
    return convert(ToCp932, utf8, "?", true);
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) low = 0xA0;   // no overlong form
            if (c == 0xED) high = 0x9F;  // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
        } else {
            return false;
        }
        if (n - i < len || p[i + 1] < low || p[i + 1] > high) return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::size_t firstNonCp932(std::string_view bytes) {
    OwnConverter own;
    iconv_t cd = converter(ToUtf8, own);
    char* src = const_cast<char*>(bytes.data());
    size_t left = bytes.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        if (iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) || errno == E2BIG) continue;
        return static_cast<std::size_t>(src - bytes.data());
    }
    return std::string_view::npos;
}

bool utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out) {
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
    };
    constexpr char32_t kReplacement = 0xFFFD;
    bool whole = true;
    out.clear();
    out.reserve(bytes.size() * 3 / 2);
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
        whole = whole && !surrogate;
        appendUtf8(out, surrogate ? kReplacement : u);
    }
    if (i < bytes.size()) {
        appendUtf8(out, kReplacement);
        whole = false;
    }
    return whole;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    utf16ToUtf8(bytes, bigEndian, out);
    return out;
}

}  // namespace rv
