#pragma once
// Text as editors save it: UTF-16 with its byte-order mark, and line ends
// changed.
#include <QString>
#include <string>
#include <string_view>

namespace rvtest {

// UTF-8 text as UTF-16 (little- or big-endian) after its byte-order mark.
inline std::string utf16WithMark(std::string_view utf8, bool bigEndian = false) {
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// CR LF line ends as LF alone.
inline std::string withLfEnds(std::string text) {
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
    return text;
}

}  // namespace rvtest
