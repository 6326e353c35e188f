#pragma once
// Writers for the file kinds of a data set: keyed text files in CP932 with
// CR LF line ends, 24-bit BMP, baseline JPEG and 8-bit mono WAV. Every writer
// produces the same bytes for the same input (no dates, no random fill).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rv::demo {

// Appends a little-endian 16- or 32-bit value.
void put16(std::string& s, unsigned v);
void put32(std::string& s, std::uint32_t v);

// An RGB picture, rows top to bottom, 3 bytes per pixel.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Picture() = default;
    Picture(int w, int h, Rgb fill = {}) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    Rgb& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    const Rgb& at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// The folder a data set is written into. Names are given as the data files
// spell them ("panel\785\panel.bmp"); the writer maps the backslashes to
// folders below the root.
class OutDir {
public:
    explicit OutDir(std::filesystem::path root) : root_(std::move(root)) {}
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path pathOf(std::string_view dataName) const;
    // Writes bytes under a data name, creating folders; throws on failure.
    void write(std::string_view dataName, std::string_view bytes) const;

private:
    std::filesystem::path root_;
};

// Lines of a keyed text file, collected as UTF-8 and written as CP932 with
// CR LF after every line.
class TextFile {
public:
    TextFile& line(std::string_view utf8);
    TextFile& num(long long v);
    // A key followed by its value lines.
    template <class... V> TextFile& key(std::string_view k, const V&... values) {
        line(k);
        (put(values), ...);
        return *this;
    }
    std::string bytes() const;

private:
    void put(std::string_view s) { line(s); }
    void put(const std::string& s) { line(s); }
    void put(const char* s) { line(s); }
    void put(int v) { num(v); }
    void put(long long v) { num(v); }
    std::string utf8_;
};

// Whole files as bytes.
std::string bmp24(const Picture& p);
std::string jpeg(const Picture& p, int quality);
// 8-bit unsigned PCM, mono, at `rate` samples per second, canonical 44-byte header.
std::string wav8(const std::vector<std::uint8_t>& samples, int rate = 22050);

}  // namespace rv::demo
