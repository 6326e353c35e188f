/*
 * Turns in-memory text, pictures and samples into the exact bytes of the data set's files, and
 * writes them under an output folder. put16 and put32 build the little-endian header fields that
 * bmp24 and wav8 append byte by byte, while jpeg hands rows to libjpeg's memory destination.
 * TextFile gathers UTF-8 lines and converts them to CP932 with CR LF only when bytes() is called,
 * and OutDir::write maps each data name to a real path.
 */
#include "tools/demo-data/files.h"

#include "platform/text.h"

#include <cstdio>
#include <fstream>
#include <jpeglib.h>
#include <stdexcept>

namespace rv::demo {

// Only the low 16 bits of v are kept, low byte first: 0x12345 writes 0x45 then 0x23.
void put16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::filesystem::path OutDir::pathOf(std::string_view dataName) const {
    std::string rel(dataName);
    // On a POSIX file system a backslash is an ordinary name character, so without this
    // "panel\785\panel.bmp" would be one file in the root rather than nested folders.
    for (char& c : rel)
        if (c == '\\') c = '/';
    return root_ / rel;
}

void OutDir::write(std::string_view dataName, std::string_view bytes) const {
    auto p = pathOf(dataName);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // ofstream failures are sticky, so this one check covers the open, the write and the final
    // flush done by close.
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

TextFile& TextFile::line(std::string_view utf8) {
    utf8_.append(utf8);
    utf8_ += '\n';
    return *this;
}

TextFile& TextFile::num(long long v) { return line(std::to_string(v)); }

std::string TextFile::bytes() const {
    std::string out;
    // Conversion comes before the CR insertion. CP932 trail bytes never equal 0x0A, so each '\n'
    // found below is a real line end.
    std::string cp = utf8ToCp932(utf8_);
    // This leaves room for one CR per eight bytes; text with more lines simply grows the string.
    out.reserve(cp.size() + cp.size() / 8);
    for (char c : cp) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string bmp24(const Picture& p) {
    // Each BMP row is padded to a multiple of 4 bytes. Width 5 needs 15 bytes, and (15+3)&~3 gives
    // 16, so one zero byte is added by the loop at the end of each row.
    const unsigned stride = (unsigned(p.width) * 3 + 3) & ~3u;
    const std::uint32_t dataSize = stride * unsigned(p.height);
    std::string s;
    s.reserve(54 + dataSize);
    s += "BM";
    // The file size is the 14-byte file header plus the 40-byte info header (54 in all) plus the
    // padded pixel rows.
    put32(s, 54 + dataSize);
    put32(s, 0);
    put32(s, 54);
    put32(s, 40);  // BITMAPINFOHEADER
    put32(s, std::uint32_t(p.width));
    put32(s, std::uint32_t(p.height));  // positive: rows bottom-up
    put16(s, 1);
    put16(s, 24);
    put32(s, 0);  // BI_RGB
    put32(s, dataSize);
    // 2835 pixels per metre, about 72 dots per inch, horizontally and vertically.
    put32(s, 2835);
    put32(s, 2835);
    put32(s, 0);
    put32(s, 0);
    // Picture stores rows top to bottom, but a positive BMP height means the last row comes first.
    for (int y = p.height - 1; y >= 0; --y) {
        for (int x = 0; x < p.width; ++x) {
            const Rgb& c = p.at(x, y);
            s += char(c.b);
            s += char(c.g);
            s += char(c.r);
        }
        for (unsigned k = unsigned(p.width) * 3; k < stride; ++k) s += '\0';
    }
    return s;
}

std::string jpeg(const Picture& p, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // libjpeg allocates buf and sets size itself; both are read only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buf, &size);
    cinfo.image_width = JDIMENSION(p.width);
    cinfo.image_height = JDIMENSION(p.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults picks its settings from in_color_space, so the colour space must be set
    // first.
    jpeg_set_defaults(&cinfo);
    // TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(std::size_t(p.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = int(cinfo.next_scanline);
        for (int x = 0; x < p.width; ++x) {
            const Rgb& c = p.at(x, y);
            row[std::size_t(x) * 3] = c.r;
            row[std::size_t(x) * 3 + 1] = c.g;
            row[std::size_t(x) * 3 + 2] = c.b;
        }
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&cinfo, &rp, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The bytes are copied out before the compressor is destroyed; the memory destination's buffer
    // is the caller's to free.
    std::string out(reinterpret_cast<char*>(buf), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buf);
    return out;
}

std::string wav8(const std::vector<std::uint8_t>& samples, int rate) {
    std::string s;
    const auto n = std::uint32_t(samples.size());
    s.reserve(44 + n + 1);
    s += "RIFF";
    // The RIFF size counts every byte after this field: 36 header bytes, the samples and a pad
    // byte when n is odd. Five samples give 36+5+1 = 42 in a 50-byte file.
    put32(s, 36 + n + (n & 1));
    s += "WAVE";
    s += "fmt ";
    put32(s, 16);
    put16(s, 1);  // PCM
    put16(s, 1);  // mono
    put32(s, std::uint32_t(rate));
    // At one byte per mono 8-bit sample, bytes per second equals the sample rate.
    put32(s, std::uint32_t(rate));  // bytes per second
    put16(s, 1);                    // block align
    put16(s, 8);
    s += "data";
    // The data chunk size leaves out the pad byte.
    put32(s, n);
    s.append(reinterpret_cast<const char*>(samples.data()), n);
    // 0x80 is the silence level of unsigned 8-bit samples.
    if (n & 1) s += char(0x80);  // RIFF chunks are padded to even sizes
    return s;
}

}  // namespace rv::demo
