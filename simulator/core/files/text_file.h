#pragma once
// Line reading of the simulator's text data files. Text stays as bytes (CP932);
// nothing is trimmed.
//
// Line rules: a line ends at a carriage return (13), at a line feed (10), or
// at the pair CR LF; 10 is never a byte of a CP932 character, so a file saved
// with LF alone reads as the same lines. The byte 26 ends the file wherever
// it stands. Lines have no length limit.
//
// Text saved by editors of today reads as its author meant it: a file that
// starts with a UTF-16 byte-order mark is UTF-16; one that starts with the
// UTF-8 mark, or that is valid UTF-8 as a whole and holds a byte above 0x7F,
// is UTF-8; anything else is CP932. UTF-8 and UTF-16 text becomes CP932, a
// character that CP932 cannot hold becoming "?" (the log names the lines),
// and the log says once that the file was read as UTF-8 or UTF-16. A file
// that is neither valid CP932 nor UTF-8 is read as CP932 bytes, and the log
// names its first line that is neither.
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// A file that cannot be opened or read. what() is the input/output error
// text in UTF-8 ("File not found", ...); reason() says the same for the log
// ("file not found", "the file cannot be read: permission denied").
class FileReadError : public std::runtime_error {
public:
    FileReadError(const std::string& text, std::string reason)
        : std::runtime_error(text), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// The whole file as bytes. Throws FileReadError.
std::string readFileBytes(const std::filesystem::path& file);

// Why a file that is there cannot be read, for the log: "the file cannot be
// read: permission denied", "the file cannot be read: it is a folder", "empty
// file". The empty text when it reads or is not there at all.
std::string unreadableFileReason(const std::filesystem::path& file);
// The same, and for a file that is not there "file not found (looked for
// "sound/x.wav")" with the path as it was looked for.
std::string missingOrUnreadableReason(const std::filesystem::path& file);

class LineReader {
public:
    // Everything from the first byte 26 on is ignored. `name` names the text
    // in the log (the file as the program looked for it).
    explicit LineReader(std::string bytes, std::string_view name = {});

    // True when no byte is left.
    bool eof() const { return pos_ >= bytes_.size(); }

    // The next line without its line end; at the end of the file the empty
    // text (no error), as the data files expect of a value read there.
    std::string readLine();
    // The same into a given buffer (keeps its capacity).
    void readLine(std::string& into);

    // The number of lines read so far: that of the line read last, from 1.
    std::size_t lineNumber() const { return lineNumber_; }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
    std::size_t lineNumber_ = 0;
};

// Plain line list: lines until the end of the file or until a line whose first
// byte is "#" (not included), each line whole. Throws FileReadError.
std::vector<std::string> readLinesUntilHash(const std::filesystem::path& file);

}  // namespace rv
