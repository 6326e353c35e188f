#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/text.h"

namespace rv {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
constexpr std::uintmax_t kMaxFileSize = 16u << 20;

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string trimBackslashes(std::string_view path) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return std::string(path);
}

std::string regQuoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Reads a quoted text at the start of s (escapes \\ and \"); returns the rest
// after the closing quote, or nothing when s holds no complete quoted text.
std::optional<std::string_view> unquote(std::string_view s, std::string& out) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    out.clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            if (i + 1 >= s.size()) return std::nullopt;
            out += s[++i];
        } else if (c == '"') {
            return s.substr(i + 1);
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parseDword(std::string_view hex) {
    if (hex.empty() || hex.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : hex) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return v;
}

// UTF-8 text as UTF-16LE with its byte-order mark and CR LF line ends, as
// regedit writes its exports. The text is our own: whole UTF-8.
std::string utf8ToUtf16Export(std::string_view text) {
    std::string out = "\xFF\xFE";
    auto put = [&](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c;
        std::size_t n;
        if (b < 0x80) c = b, n = 1;
        else if (b < 0xE0) c = b & 0x1F, n = 2;
        else if (b < 0xF0) c = b & 0x0F, n = 3;
        else c = b & 0x07, n = 4;
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n;
        if (c == '\n') put('\r');
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The whole file, read straight into one string; `expected` is its size as last
// seen, and a file that has grown since is read to its end all the same.
bool readWhole(const std::filesystem::path& file, std::size_t expected, std::string& text) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text.resize(expected + 1);  // the byte over tells a file that grew
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) text.resize(text.size() * 2);
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(have);
    return true;
}

void syncFolder(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file a write replaces: the given one, or where its symbolic links lead
// (relative links from the folder of the link). Nothing for a loop of links.
std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& file) {
    std::filesystem::path at = file;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::error_code ec;
        const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
        if (ec) return std::nullopt;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return std::nullopt;
}

// A file that is there and that the user may not write: no write permission
// at all, or none for this user.
bool readOnlyFile(const std::filesystem::path& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & 0222) == 0) return true;
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EPERM || errno == EROFS);
}

// The open file is still the one at the path (not removed, not replaced).
bool stillThere(int fd, const std::string& path) {
    struct stat mine, there;
    return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
           mine.st_ino == there.st_ino;
}

constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffix = 6;  // mkstemp's XXXXXX: letters and digits

// Removes the temporary files of `target`'s writes that a writer killed before
// its rename left. A live writer holds a lock on its own; it is left alone.
void removeStaleTemporaries(const std::filesystem::path& target) {
    const std::string prefix = target.filename().string() + std::string(kTempInfix);
    auto ours = [&](const std::string& name) {
        if (name.size() != prefix.size() + kTempSuffix || name.compare(0, prefix.size(), prefix) != 0) return false;
        for (std::size_t i = prefix.size(); i < name.size(); ++i) {
            const char c = name[i];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
        }
        return true;
    };
    std::error_code ec;
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!ours(it->path().filename().string())) continue;
        const std::string path = it->path().string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            stillThere(fd, path))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

bool fitsOneLine(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

std::filesystem::path Registry::userFile() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/";
        }
        base = std::filesystem::path(home) / ".config";
    }
    return base / "railvane" / "registry.reg";
}

Registry::Registry(std::filesystem::path file) : file_(std::move(file)) {}

void Registry::load() {
    keys_.clear();
    problem_.clear();
    utf16_ = false;
    readOnly_ = false;
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    readOnly_ = readOnlyFile(file_);
    auto damaged = [&](std::size_t line, const std::string& why) {
        keys_.clear();
        problem_ = "The registry file " + file_.string() +
                   (line ? " is damaged at line " + std::to_string(line) : " cannot be read") +
                   ": " + why + ". It is left as it is until settings are saved.";
    };
    auto size = std::filesystem::file_size(file_, ec);
    if (ec) return damaged(0, ec.message());
    if (size > kMaxFileSize) return damaged(0, "it is larger than 16 MiB");
    std::string text;
    if (!readWhole(file_, static_cast<std::size_t>(size), text)) return damaged(0, std::strerror(errno));
    if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0) {
        // regedit's own export: UTF-16 after its byte-order mark.
        std::string utf8;
        if (!utf16ToUtf8(std::string_view(text).substr(2), text[0] == '\xFE', utf8))
            return damaged(0, "it starts as UTF-16 but is not whole UTF-16");
        text = std::move(utf8);
        utf16_ = true;
    } else if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }

    bool headerSeen = false;
    Key* key = nullptr;
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ';') continue;
        if (!headerSeen) {
            if (line != kHeader && line != kOldHeader) return damaged(lineNo, "no registry header");
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') return damaged(lineNo, "unclosed key name");
            std::string_view path = line.substr(1, line.size() - 2);
            if (path.size() < kRoot.size() || !sameText(path.substr(0, kRoot.size()), kRoot) ||
                (path.size() > kRoot.size() && path[kRoot.size()] != '\\'))
                return damaged(lineNo, "a key outside HKEY_CURRENT_USER");
            std::string rel = trimBackslashes(path.substr(kRoot.size()));
            key = nullptr;
            for (auto& k : keys_)
                if (sameText(k.path, rel)) key = &k;
            if (!key) key = &keys_.emplace_back(Key{rel, {}});
            continue;
        }
        if (!key) return damaged(lineNo, "a value outside any key");
        Value v;
        auto rest = unquote(line, v.name);
        if (!rest || rest->empty() || rest->front() != '=') return damaged(lineNo, "not a value line");
        std::string_view data = rest->substr(1);
        std::string joined;
        if (!data.empty() && data.front() != '"' && data.back() == '\\') {
            // A long binary value goes on over the lines below, each line but
            // the last ending in a backslash.
            joined = std::string(data.substr(0, data.size() - 1));
            bool more = true;
            while (more && pos < text.size()) {
                end = text.find('\n', pos);
                if (end == std::string::npos) end = text.size();
                std::string_view next(text.data() + pos, end - pos);
                pos = end + 1;
                ++lineNo;
                if (!next.empty() && next.back() == '\r') next.remove_suffix(1);
                while (!next.empty() && (next.front() == ' ' || next.front() == '\t')) next.remove_prefix(1);
                more = !next.empty() && next.back() == '\\';
                joined += more ? next.substr(0, next.size() - 1) : next;
            }
            data = joined;
        }
        if (!data.empty() && data.front() == '"') {
            auto after = unquote(data, v.text);
            if (!after || !after->empty()) return damaged(lineNo, "unclosed string value");
            v.type = Type::String;
        } else if (data.size() > 6 && sameText(data.substr(0, 6), "dword:")) {
            auto d = parseDword(data.substr(6));
            if (!d) return damaged(lineNo, "bad dword value");
            v.type = Type::Dword;
            v.dword = *d;
        } else {
            v.type = Type::Other;
            v.text = std::string(data);
        }
        bool replaced = false;
        for (auto& old : key->values)
            if (sameText(old.name, v.name)) old = v, replaced = true;
        if (!replaced) key->values.push_back(std::move(v));
    }
    if (!headerSeen && !text.empty()) damaged(lineNo, "no registry header");
}

Registry::Key* Registry::findKey(std::vector<Key>& keys) const {
    for (auto& k : keys)
        if (sameText(k.path, openPath_)) return &k;
    return nullptr;
}

bool Registry::openKey(std::string_view path, bool create) {
    open_ = false;
    openPath_ = trimBackslashes(path);
    load();
    if (findKey(keys_)) return open_ = true;
    if (!create || readOnly_ || !fitsOneLine(openPath_)) return false;
    if (!problem_.empty()) {
        // A damaged file stays as it is until a value is written.
        keys_.push_back(Key{openPath_, {}});
        return open_ = true;
    }
    std::vector<Key> keys = keys_;
    keys.push_back(Key{openPath_, {}});
    try {
        save(keys, openPath_);
    } catch (const RegistryError&) {
        return false;
    }
    keys_ = std::move(keys);
    return open_ = true;
}

void Registry::closeKey() {
    open_ = false;
    openPath_.clear();
    keys_.clear();
}

const Registry::Value* Registry::findValue(std::string_view name) const {
    if (!open_) return nullptr;
    for (const auto& k : keys_)
        if (sameText(k.path, openPath_))
            for (const auto& v : k.values)
                if (sameText(v.name, name)) return &v;
    return nullptr;
}

std::optional<std::int32_t> Registry::readInteger(std::string_view name) const {
    const Value* v = findValue(name);
    if (!v || v->type != Type::Dword) return std::nullopt;
    return static_cast<std::int32_t>(v->dword);
}

std::optional<std::string> Registry::readString(std::string_view name) const {
    const Value* v = findValue(name);
    if (!v || v->type != Type::String) return std::nullopt;
    return v->text;
}

void Registry::writeInteger(std::string_view name, std::int32_t value) {
    Value v;
    v.type = Type::Dword;
    v.dword = static_cast<std::uint32_t>(value);
    write(name, std::move(v));
}

void Registry::writeString(std::string_view name, std::string_view value) {
    Value v;
    v.type = Type::String;
    v.text = std::string(value);
    write(name, std::move(v));
}

void Registry::write(std::string_view name, Value value) {
    const std::string failed = "'" + std::string(name) + "' の設定に失敗しました";
    if (!open_ || !fitsOneLine(name) || !fitsOneLine(value.text)) throw RegistryError(failed);
    value.name = std::string(name);
    // Start from the file as it is now, so that other keys written meanwhile survive.
    load();
    if (readOnly_) throw RegistryError(failed);
    std::vector<Key> keys = keys_;
    Key* key = findKey(keys);
    if (!key) key = &keys.emplace_back(Key{openPath_, {}});
    bool replaced = false;
    for (auto& old : key->values)
        if (sameText(old.name, name)) old = value, replaced = true;
    if (!replaced) key->values.push_back(value);
    save(keys, name);
    keys_ = std::move(keys);
    problem_.clear();
}

void Registry::save(const std::vector<Key>& keys, std::string_view valueName) {
    const std::string failed = "'" + std::string(valueName) + "' の設定に失敗しました";
    std::string out(kHeader);
    out += "\n\n";
    for (const auto& k : keys) {
        out += "[" + std::string(kRoot);
        if (!k.path.empty()) out += "\\" + k.path;
        out += "]\n";
        for (const auto& v : k.values) {
            out += regQuoted(v.name) + "=";
            if (v.type == Type::Dword) {
                char hex[9];
                std::snprintf(hex, sizeof hex, "%08x", v.dword);
                out += "dword:";
                out += hex;
            } else if (v.type == Type::String) {
                out += regQuoted(v.text);
            } else {
                out += v.text;
            }
            out += "\n";
        }
        out += "\n";
    }

    // A store that came as regedit's UTF-16 export stays one.
    if (utf16_) out = utf8ToUtf16Export(out);

    std::error_code ec;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
    // A store that is a link (to a dotfiles folder) stays one: its target is
    // replaced, by a temporary file beside the target.
    const auto target = linkTarget(file_);
    if (!target) throw RegistryError(failed);
    const auto dir = target->has_parent_path() ? target->parent_path() : std::filesystem::path(".");
    struct stat old;
    const mode_t mode = ::stat(target->c_str(), &old) == 0 && S_ISREG(old.st_mode) ? old.st_mode & 07777 : 0600;

    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        tmp = target->string() + std::string(kTempInfix) + std::string(kTempSuffix, 'X');
        fd = ::mkstemp(tmp.data());
        if (fd < 0) break;
        // Held until the rename, so that another write never takes this file
        // for one left by a killed writer. One that did so between the
        // creation and the lock has removed it: make another.
        if (::flock(fd, LOCK_EX) != 0 || stillThere(fd, tmp)) break;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) throw RegistryError(failed);
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, out) && ::fsync(fd) == 0;
    if (ok && (!problem_.empty() || keepCopy_) && std::filesystem::exists(*target, ec)) {
        // Keep the old file for the user before it is replaced: linked, so
        // that even one that cannot be read is kept, else copied.
        const std::filesystem::path copy = copyOnSave();
        ok = !copy.empty() && (::link(target->c_str(), copy.c_str()) == 0 ||
                               std::filesystem::copy_file(*target, copy, ec));
    }
    if (!ok || ::rename(tmp.c_str(), target->c_str()) != 0) {
        ::unlink(tmp.c_str());
        ::close(fd);
        throw RegistryError(failed);
    }
    // The data is on disk (fsync above): closing only drops the lock.
    ::close(fd);
    removeStaleTemporaries(*target);
    // Left beside a link by a write that replaced the link itself.
    if (*target != file_) removeStaleTemporaries(file_);
    syncFolder(dir);
    keepCopy_ = false;
}

std::filesystem::path Registry::copyOnSave() const {
    std::error_code ec;
    if ((problem_.empty() && !keepCopy_) || !std::filesystem::exists(file_, ec)) return {};
    const auto target = linkTarget(file_);
    if (!target) return {};
    // Beside the file itself (where a link leads); a copy kept before is never replaced.
    for (int n = 0; n < 1000; ++n) {
        std::filesystem::path copy = target->string() + ".damaged" + (n ? "." + std::to_string(n) : "");
        if (!std::filesystem::exists(std::filesystem::symlink_status(copy, ec))) return copy;
    }
    return {};
}

bool Registry::hasValue(std::string_view name) const { return findValue(name) != nullptr; }

}  // namespace rv
