#pragma once
// Builds WAV (RIFF) files byte by byte, also broken ones: chunks in any
// order, odd-sized chunks with or without their pad byte, sizes that lie.
//
//   std::string wav = rvtest::WavBuilder().format(1, 22050, 8).data(samples).bytes();
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rvtest {

std::string le16(std::uint16_t v);
std::string le32(std::uint32_t v);

// The payload of a "fmt " chunk: the 16 bytes of a PCM format, then (for a
// size of 18 or more) the extra size field and zero bytes up to `size`.
std::string fmtPayload(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                       std::uint16_t bits, std::size_t size = 16);

// A chunk: id, stated size (the payload's unless given), payload, and a pad
// byte after an odd payload when `pad` is set.
std::string chunk(std::string_view id, std::string_view payload, bool pad = true,
                  std::optional<std::uint32_t> statedSize = std::nullopt);

class WavBuilder {
public:
    WavBuilder& form(std::string_view fourcc);
    // A 16-byte PCM "fmt " chunk.
    WavBuilder& format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
    WavBuilder& chunk(std::string_view id, std::string_view payload, bool pad = true,
                      std::optional<std::uint32_t> statedSize = std::nullopt);
    WavBuilder& data(std::string_view samples);
    // Raw bytes after the chunks so far (a truncated tail, say).
    WavBuilder& raw(std::string_view bytes);
    // Overrides the RIFF chunk's size field.
    WavBuilder& riffSize(std::uint32_t size);
    std::string bytes() const;

private:
    std::string form_ = "WAVE";
    std::string body_;
    std::optional<std::uint32_t> riffSize_;
};

// Sample data: 8-bit unsigned or 16-bit signed little-endian.
std::string samples8(const std::vector<std::uint8_t>& s);
std::string samples16(const std::vector<std::int16_t>& s);
// n frames of a square wave of the given period (in frames) and amplitude
// (16-bit units), one channel.
std::vector<std::int16_t> square16(std::size_t n, std::size_t period, std::int16_t amplitude);

}  // namespace rvtest
