#pragma once
// The keyed-file engine behind the vehicle, route and string files.
//
// A file format is a table of keys in their fixed order. Each key has its
// bytes (CP932, brackets included, e.g. "[Handle]"), optionally the label of
// the group it opens, and a reader callback that takes its value lines through
// the KeyedReader and stores them wherever the file's tables live.
//
// Reading runs in passes while bytes are left: the group label is reset to the
// format's general label, one line is read into the current line, and every
// key of the table is tried against it in order. A key that opens a group sets
// the label before it is tried, whether or not it matches. A key matches when
// the current line begins with exactly its bytes (case-sensitive; whatever
// follows on the line is ignored; a leading blank does not match). On a match
// its reader runs at once; every value line it reads replaces the current
// line, and the keys after it in the table are then tried against that line
// (so a value line that begins with a later key is taken as that key).
//
// Nothing is cleared before a file is read: a key the file lacks leaves its
// variable alone, and a key given twice reads again (a list from its first
// row). That is up to the callbacks, which write only what they read.
//
// Errors: the whole read stands in one guard. Any exception from opening,
// reading or a callback (a value that does not convert, a picture that does
// not load) becomes a DataFileError with the file kind, the group label and
// the current line at that moment. A DataCheckError (a content check with its
// own message) passes through unchanged.
//
// Example, for a data-files module:
//
//   KeyedFileFormat f{DataFileKind::Vehicle, utf8ToCp932("- 列車の基本設定"), {
//       {"[Power]", std::nullopt, [&](KeyedReader& r) { v.Power = r.nextInt(); }},
//       {"[Lamp]", utf8ToCp932("- ランプ"), [&](KeyedReader& r) {
//            r.readList([&](std::size_t row) { v.lamps.at(row) = r.line(); }, kMaxLamps);
//       }},
//   }};
//   readKeyedFile("train.dat", f);   // throws DataFileError
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/core/numeric.h"
#include "simulator/core/files/text_file.h"

namespace rv {

enum class DataFileKind { Vehicle, Route, String };

// An error of a keyed data file. message() is the text the user is shown, as
// CP932 bytes:
//   vehicle: "車両ファイルに誤りがあります" + label
//   route:   "路線ファイルに誤りがあります。" + label + ":" + line
//   string:  "stringファイルに誤りがあります"
// what() is the same text in UTF-8.
class DataFileError : public std::runtime_error {
public:
    DataFileError(DataFileKind kind, std::string label, std::string line);

    DataFileKind kind() const { return kind_; }
    const std::string& label() const { return label_; }  // CP932
    const std::string& line() const { return line_; }    // CP932
    const std::string& message() const { return message_; }

    static std::string messageFor(DataFileKind kind, std::string_view label, std::string_view line);

private:
    DataFileKind kind_;
    std::string label_;
    std::string line_;
    std::string message_;
};

// A content check of a file failed (a count that must match another key, ...):
// shown with its own message, no file text. message() is CP932 bytes, what()
// the same in UTF-8.
class DataCheckError : public std::runtime_error {
public:
    explicit DataCheckError(std::string cp932Message);
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// A value line that does not convert; the guard turns it into DataFileError.
struct ValueError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class KeyedReader;

struct KeySpec {
    std::string key;                   // CP932 bytes, brackets included
    std::optional<std::string> group;  // label set before this key is tried
    std::function<void(KeyedReader&)> read;
};

// A format's key table from its entries, moved in: a vector made from a braced
// list would copy every entry, its texts and its callback.
template <std::size_t N>
std::vector<KeySpec> keyTable(KeySpec (&&entries)[N]) {
    return {std::make_move_iterator(std::begin(entries)), std::make_move_iterator(std::end(entries))};
}

struct KeyedFileFormat {
    DataFileKind kind;
    std::string generalLabel;  // CP932; the label at the start of every pass
    std::vector<KeySpec> keys;  // in the fixed order
};

// What a key's reader callback works with.
class KeyedReader {
public:
    static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

    KeyedReader(const KeyedFileFormat& format, std::string bytes);

    // The current line, and the next line read into it (the empty text at the
    // end of the file).
    const std::string& line() const { return line_; }
    const std::string& nextLine();
    bool eof() const { return lines_.eof(); }

    // The current line converted; throw ValueError when it does not convert.
    std::int32_t lineInt() const;
    long double lineReal() const;
    Fixed lineFixed() const;
    // Whether the whole current line is the keyword (no error either way).
    bool lineIs(std::string_view keyword) const { return line_ == keyword; }

    // Next line, then converted.
    std::int32_t nextInt();
    long double nextReal();
    Fixed nextFixed();
    std::string nextText() { return nextLine(); }

    // A list: reads the first line of each row into the current line; a line
    // whose first byte is "#" ends the list (it stays the current line). Else
    // row(index) runs with that line current; it may read further lines of
    // the row. A missing end line: the list ends at the end of the file with
    // the rows read, and the current line becomes empty. A row beyond
    // maxRows is an error of the file. Returns the number of rows.
    std::size_t readList(const std::function<void(std::size_t row)>& row,
                         std::size_t maxRows = kNoLimit);

    // Ends the reading as an error of the file.
    [[noreturn]] void fail(const std::string& why = "bad value") const;

    const std::string& label() const { return *label_; }

    // The passes over the whole file (used by readKeyedBytes).
    void run();

private:
    const KeyedFileFormat& format_;
    LineReader lines_;
    std::string line_;
    const std::string* label_;  // the format's general label or one of its groups
    // From the format, for lines no key can match: the first bytes of the keys,
    // whether a key is empty (it matches every line), and the label a whole
    // pass over the keys leaves.
    std::array<bool, 256> keyStarts_{};
    bool emptyKey_ = false;
    const std::string* passLabel_;
};

// Reads a keyed file through its format, all in one error guard. Throws
// DataFileError (or DataCheckError from a callback).
void readKeyedFile(const std::filesystem::path& file, const KeyedFileFormat& format);
// The same over bytes already in memory.
void readKeyedBytes(std::string bytes, const KeyedFileFormat& format);

}  // namespace rv
