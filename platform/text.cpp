#include "platform/text.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace rv {
namespace {

// One iconv conversion; on an unconvertible input byte, appends `bad` to the
// output and skips `skip` bytes, then goes on.
std::string convert(const char* to, const char* from, std::string_view in, std::string_view bad,
                    bool utf8Input) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert text");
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
    iconv_close(cd);
    return out;
}

}  // namespace

std::string cp932ToUtf8(std::string_view cp932) {
    return convert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD", false);
}

std::string utf8ToCp932(std::string_view utf8) {
    return convert("CP932", "UTF-8", utf8, "?", true);
}

}  // namespace rv
