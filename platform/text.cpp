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

// One iconv conversion; on an unconvertible input byte, appends `bad` to the
// output and skips `skip` bytes, then goes on.
std::string convert(Direction direction, std::string_view in, std::string_view bad, bool utf8Input) {
    OwnConverter own;
    iconv_t cd;
    if (t_convertersGone) {
        cd = own.cd = openConverter(direction);
    } else {
        thread_local Converters converters;
        cd = converters.get(direction);
    }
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

}  // namespace rv
