#include "platform/paths.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text.h"

namespace rv {
namespace fs = std::filesystem;
namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Components of a name whose separators are already "/"; empty ones dropped.
std::vector<std::string> components(std::string_view name) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        if (slash > start) out.emplace_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// Each component matched exactly or, failing that, ignoring ASCII case.
std::optional<fs::path> matchFolded(const fs::path& root, const std::vector<std::string>& parts) {
    fs::path cur = root;
    for (const std::string& part : parts) {
        fs::path exact = cur / part;
        if (part == "." || part == ".." || present(exact)) {
            cur = exact;
            continue;
        }
        std::error_code ec;
        fs::directory_iterator it(cur.empty() ? fs::path(".") : cur, ec), end;
        std::optional<fs::path> found;
        for (; !ec && it != end; it.increment(ec)) {
            std::string entry = it->path().filename().string();
            if (equalFolded(entry, part)) {
                found = cur / entry;
                break;
            }
        }
        if (!found) return std::nullopt;
        cur = *found;
    }
    return cur;
}

// Raw CP932 bytes with the separator backslashes (not trail bytes) as "/".
std::string rawWithSlashes(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (lead && i + 1 < raw.size()) {
            out += raw[i];
            out += raw[++i];
        } else {
            out += c == '\\' ? '/' : raw[i];
        }
    }
    return out;
}

// Each component of a name (separators "/") as Windows opens it: trailing
// blanks and dots dropped, so that "melody.wav " and "melody.wav." name
// "melody.wav". "." and "..", and a component that would be left empty,
// stay as written.
std::string withoutTrailingBlanksAndDots(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        std::string_view part = name.substr(start, slash - start);
        if (part != "." && part != "..") {
            const std::size_t keep = part.find_last_not_of(" .");
            if (keep != std::string_view::npos) part = part.substr(0, keep + 1);
        }
        out += part;
        if (slash == name.size()) return out;
        out += '/';
        start = slash + 1;
    }
}

std::optional<fs::path> find(const fs::path& base, const std::string& name) {
    fs::path direct = base / name;
    if (present(direct)) return direct;
    return matchFolded(base, components(name));
}

}  // namespace

fs::path resolveDataPath(std::string_view cp932Name, const fs::path& base) {
    std::string utf8 = cp932ToUtf8(cp932Name);
    for (char& c : utf8)
        if (c == '\\') c = '/';
    utf8 = withoutTrailingBlanksAndDots(utf8);
    if (auto p = find(base, utf8)) return *p;
    // Blanks and dots are never the trail byte of a CP932 character.
    std::string raw = withoutTrailingBlanksAndDots(rawWithSlashes(cp932Name));
    if (raw != utf8)
        if (auto p = find(base, raw)) return *p;
    return base / utf8;
}

}  // namespace rv
