#include "simulator/core/files/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/text.h"

namespace rv {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The input/output error text a box shows, and the reason the log gives.
FileReadError ioError(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return {"File not found", "file not found"};
    case EACCES:
    case EPERM: return {"Access denied", "the file cannot be read: permission denied"};
    case EISDIR: return {"File access denied (is a folder)", "the file cannot be read: it is a folder"};
    case ENODEV: return {"File access denied (not a plain file)", "the file cannot be read: not a plain file"};
    default: {
        std::string text = std::strerror(err);
        std::string reason = text;
        if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = char(reason[0] - 'A' + 'a');
        return {"I/O error: " + text, "the file cannot be read: " + reason};
    }
    }
}

// A plain file open for reading; throws FileReadError. A FIFO or a device is
// refused, not waited on.
class PlainFile {
public:
    explicit PlainFile(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        if (fd_ < 0) throw ioError(errno);
        if (::fstat(fd_, &st_) != 0) fail(errno);
        if (S_ISDIR(st_.st_mode)) fail(EISDIR);
        if (!S_ISREG(st_.st_mode)) fail(ENODEV);
    }
    ~PlainFile() { ::close(fd_); }
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;
    int fd() const { return fd_; }
    off_t size() const { return st_.st_size; }

private:
    [[noreturn]] void fail(int err) {
        ::close(fd_);
        throw ioError(err);
    }
    int fd_;
    struct stat st_ {};
};

// UTF-8 text as CP932, line by line so that the log can name the lines with
// characters CP932 cannot hold (each became "?").
std::string utf8TextToCp932(std::string_view utf8, std::string_view name) {
    std::string out;
    out.reserve(utf8.size());
    std::vector<std::size_t> lossy;
    std::size_t line = 1;
    for (std::size_t pos = 0; pos < utf8.size(); ++line) {
        std::size_t end = pos;
        while (end < utf8.size() && utf8[end] != '\r' && utf8[end] != '\n') ++end;
        const std::string_view text = utf8.substr(pos, end - pos);
        const std::string converted = utf8ToCp932(text);
        const auto marks = [](std::string_view s) { return std::count(s.begin(), s.end(), '?'); };
        if (marks(converted) != marks(text)) lossy.push_back(line);
        out += converted;
        pos = end;
        if (pos < utf8.size()) out.push_back(utf8[pos++]);
        if (pos < utf8.size() && utf8[pos - 1] == '\r' && utf8[pos] == '\n') out.push_back(utf8[pos++]);
    }
    if (!lossy.empty()) {
        std::string lines;
        for (std::size_t i = 0; i < lossy.size() && i < 10; ++i) lines += (i ? ", " : "") + std::to_string(lossy[i]);
        if (lossy.size() > 10) lines += ", ...";
        qWarning("%s: UTF-8 text with characters that CP932 cannot hold, read as \"?\" (line%s %s)",
                 name.empty() ? "text" : std::string(name).c_str(), lossy.size() > 1 ? "s" : "", lines.c_str());
    }
    return out;
}

// The number (from 1) and the text of the line that holds byte `at`, by
// the reader's line ends.
std::pair<std::size_t, std::string_view> lineAt(std::string_view text, std::size_t at) {
    std::size_t number = 1, start = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++number;
        start = i + 1;
    }
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    return {number, text.substr(start, end - start)};
}

void cutAtEndMark(std::string& text) {
    const auto eofMark = text.find('\x1A');
    if (eofMark != std::string::npos) text.resize(eofMark);
}

// A text file's bytes as the CP932 text the readers take, up to its first
// byte 26: after a UTF-16 mark the text is UTF-16; after the UTF-8 mark, or
// when the whole text is valid UTF-8 and holds a byte above 0x7F, it is
// UTF-8 (CP932 Japanese text practically never is: most of its lead bytes
// are UTF-8 continuation bytes); else it is CP932 as it stands. The log says
// once which files are read as UTF-8 or UTF-16, and names the first line of
// a file that is neither CP932 nor UTF-8.
std::string textAsCp932(std::string bytes, std::string_view name) {
    const std::string shown = name.empty() ? std::string("text") : std::string(name);
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        std::string utf8 = utf16ToUtf8(std::string_view(bytes).substr(2), bytes[0] == '\xFE');
        cutAtEndMark(utf8);
        qWarning("%s: read as UTF-16 text", shown.c_str());
        return utf8TextToCp932(utf8, name);
    }
    const bool marked = bytes.starts_with(kUtf8Mark);
    if (marked) bytes.erase(0, kUtf8Mark.size());
    cutAtEndMark(bytes);
    if (!marked && std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes;
    if (marked || isUtf8(bytes)) {
        qWarning("%s: read as UTF-8 text", shown.c_str());
        return utf8TextToCp932(bytes, name);
    }
    if (const std::size_t bad = firstNonCp932(bytes); bad != std::string::npos) {
        const auto [number, line] = lineAt(bytes, bad);
        qWarning("%s: neither CP932 nor UTF-8 text, read as CP932; the first line that is neither: line %zu \"%s\"",
                 shown.c_str(), number, cp932ToUtf8(line).c_str());
    }
    return bytes;
}

}  // namespace

std::string readFileBytes(const std::filesystem::path& file) {
    PlainFile f(file);
    std::string bytes;
    if (f.size() > 0) bytes.reserve(std::size_t(f.size()));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ioError(errno);
        if (n == 0) break;
        bytes.append(buf, std::size_t(n));
    }
    return bytes;
}

std::string unreadableFileReason(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return {};
    try {
        if (PlainFile(file).size() == 0) return "empty file";
    } catch (const FileReadError& e) {
        return e.reason();
    }
    return {};
}

std::string missingOrUnreadableReason(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        return "file not found (looked for \"" + file.string() + "\")";
    return unreadableFileReason(file);
}

LineReader::LineReader(std::string bytes, std::string_view name)
    : bytes_(textAsCp932(std::move(bytes), name)) {}

void LineReader::readLine(std::string& into) {
    if (eof()) {
        into.clear();
        return;
    }
    ++lineNumber_;
    const char* const begin = bytes_.data();
    const char* const end = begin + bytes_.size();
    const char* p = begin + pos_;
    while (p != end && *p != '\r' && *p != '\n') ++p;
    into.assign(begin + pos_, p);
    pos_ = std::size_t(p - begin);
    if (p == end) return;
    ++pos_;
    if (*p == '\r' && pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
}

std::string LineReader::readLine() {
    std::string line;
    readLine(line);
    return line;
}

std::vector<std::string> readLinesUntilHash(const std::filesystem::path& file) {
    LineReader reader(readFileBytes(file), file.string());
    std::vector<std::string> lines;
    while (!reader.eof()) {
        std::string line = reader.readLine();
        if (!line.empty() && line[0] == '#') break;
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace rv
