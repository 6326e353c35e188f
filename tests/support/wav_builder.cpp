/*
 * Assembles RIFF/WAVE bytes with nothing validated. Free functions encode little-endian integers,
 * a fmt payload and single chunks. WavBuilder appends chunks or raw bytes to body_ in call order,
 * so chunks may repeat, come in any order, state false sizes or end short. bytes() puts the RIFF
 * header in front, with a size taken from the body unless riffSize overrode it.
 */
#include "tests/support/wav_builder.h"

namespace rvtest {

std::string le16(std::uint16_t v) {
    // Writes the low byte first, so 0x1234 gives the bytes 0x34, 0x12.
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

std::string fmtPayload(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                       std::uint16_t bits, std::size_t size) {
    // Block align is channels times bytes per sample, so 2 channels of 16 bits give 4, and the
    // byte rate is then 22050 × 4 = 88200.
    std::uint16_t align = static_cast<std::uint16_t>(channels * (bits / 8));
    std::string p = le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) +
                    le16(bits);
    // Size 16 gives the plain PCM payload. Smaller sizes cut the 16 bytes short, and 17 adds one
    // zero byte. Sizes of 18 or more add the extra-size field, which counts the zeros that follow
    // it.
    if (size >= 18) {
        p += le16(static_cast<std::uint16_t>(size - 18));
        p.append(size - 18, '\0');
    } else {
        p.resize(size, '\0');
    }
    return p;
}

std::string chunk(std::string_view id, std::string_view payload, bool pad,
                  std::optional<std::uint32_t> statedSize) {
    // An id longer than four characters is cut to four; a shorter one is written as it is, which
    // shortens the header.
    std::string c(id.substr(0, 4));
    // statedSize replaces only the size field; the whole payload is still written.
    c += le32(statedSize.value_or(static_cast<std::uint32_t>(payload.size())));
    c += payload;
    // The pad byte is never counted in the size field.
    if (pad && payload.size() % 2) c += '\0';
    return c;
}

WavBuilder& WavBuilder::form(std::string_view fourcc) {
    form_ = std::string(fourcc);
    return *this;
}

WavBuilder& WavBuilder::format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    return chunk("fmt ", fmtPayload(1, channels, rate, bits));
}

WavBuilder& WavBuilder::chunk(std::string_view id, std::string_view payload, bool pad,
                              std::optional<std::uint32_t> statedSize) {
    body_ += rvtest::chunk(id, payload, pad, statedSize);
    return *this;
}

WavBuilder& WavBuilder::data(std::string_view samples) { return chunk("data", samples); }

WavBuilder& WavBuilder::raw(std::string_view bytes) {
    body_ += bytes;
    return *this;
}

WavBuilder& WavBuilder::riffSize(std::uint32_t size) {
    riffSize_ = size;
    return *this;
}

std::string WavBuilder::bytes() const {
    std::string out = "RIFF";
    // The 4 counts the form type. For example, a format chunk (8 + 16 bytes) and a 10-byte data
    // chunk (8 + 10) make a 42-byte body, so the field reads 46.
    out += le32(riffSize_.value_or(static_cast<std::uint32_t>(4 + body_.size())));
    out += form_;
    out += body_;
    return out;
}

std::string samples8(const std::vector<std::uint8_t>& s) { return std::string(s.begin(), s.end()); }

std::string samples16(const std::vector<std::int16_t>& s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (std::int16_t v : s) out += le16(static_cast<std::uint16_t>(v));
    return out;
}

std::vector<std::int16_t> square16(std::size_t n, std::size_t period, std::int16_t amplitude) {
    std::vector<std::int16_t> s(n);
    // The first half of each period is +amplitude and the rest is -amplitude. Period 4 gives a, a,
    // -a, -a; period 5 gives two high samples and three low.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = (i % period) < period / 2 ? amplitude : static_cast<std::int16_t>(-amplitude);
    return s;
}

}  // namespace rvtest
