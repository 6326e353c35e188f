#pragma once
// Line reading of the simulator's text data files. Text stays as bytes (CP932);
// nothing is converted or trimmed.
//
// Line rules: a line ends at a carriage return (13); one line feed (10)
// directly after it belongs to the line end and is skipped. A line feed
// anywhere else is an ordinary byte, so a file whose lines end in LF alone is
// one single line. The byte 26 ends the file wherever it stands. Lines have
// no length limit.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// A file that cannot be opened or read. what() is the input/output error
// text in UTF-8 ("File not found", ...).
struct FileReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole file as bytes. Throws FileReadError.
std::string readFileBytes(const std::filesystem::path& file);

class LineReader {
public:
    // Everything from the first byte 26 on is ignored.
    explicit LineReader(std::string bytes);

    // True when no byte is left.
    bool eof() const { return pos_ >= bytes_.size(); }

    // The next line without its line end; at the end of the file the empty
    // text (no error), as the data files expect of a value read there.
    std::string readLine();
    // The same into a given buffer (keeps its capacity).
    void readLine(std::string& into);

private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

// Plain line list: lines until the end of the file or until a line whose first
// byte is "#" (not included), each line whole. Throws FileReadError.
std::vector<std::string> readLinesUntilHash(const std::filesystem::path& file);

}  // namespace rv
