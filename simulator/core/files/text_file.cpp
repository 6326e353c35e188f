#include "simulator/core/files/text_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace rv {
namespace {

std::string ioErrorText(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return "File not found";
    case EACCES:
    case EPERM: return "Access denied";
    case EISDIR: return "File access denied (is a folder)";
    default: return std::string("I/O error: ") + std::strerror(err);
    }
}

}  // namespace

std::string readFileBytes(const std::filesystem::path& file) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw FileReadError(ioErrorText(errno ? errno : ENOENT));
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) throw FileReadError(ioErrorText(EISDIR));
    std::string bytes;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        bytes.append(buf, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw FileReadError(ioErrorText(errno ? errno : EIO));
    return bytes;
}

LineReader::LineReader(std::string bytes) : bytes_(std::move(bytes)) {
    auto eofMark = bytes_.find('\x1A');
    if (eofMark != std::string::npos) bytes_.resize(eofMark);
}

void LineReader::readLine(std::string& into) {
    if (eof()) {
        into.clear();
        return;
    }
    auto cr = bytes_.find('\r', pos_);
    if (cr == std::string::npos) {
        into.assign(bytes_, pos_, std::string::npos);
        pos_ = bytes_.size();
        return;
    }
    into.assign(bytes_, pos_, cr - pos_);
    pos_ = cr + 1;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
}

std::string LineReader::readLine() {
    std::string line;
    readLine(line);
    return line;
}

std::vector<std::string> readLinesUntilHash(const std::filesystem::path& file) {
    LineReader reader(readFileBytes(file));
    std::vector<std::string> lines;
    while (!reader.eof()) {
        std::string line = reader.readLine();
        if (!line.empty() && line[0] == '#') break;
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace rv
