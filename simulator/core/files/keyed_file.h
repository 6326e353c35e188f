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
// the current line at that moment, and the log says why, with the line's
// number and text. An empty file (no bytes before a byte 26) is refused as one
// that cannot be read. A DataCheckError (a content check with its own
// message) passes through unchanged, the log saying its reason with the line.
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
//
// A format read often is better built once, with callbacks that capture
// nothing and reach the tables through the reader:
//
//   {"[Power]", std::nullopt, [](KeyedReader& r) { r.target<VehicleData>().Power = r.nextInt(); }},
//   ...
//   readKeyedFile("train.dat", format, KeyedTarget(vehicle));
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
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
// the same in UTF-8; reason() says for the log (UTF-8) which values break
// which rule.
class DataCheckError : public std::runtime_error {
public:
    explicit DataCheckError(std::string cp932Message, std::string reason = {});
    const std::string& message() const { return message_; }
    const std::string& reason() const { return reason_; }

private:
    std::string message_;
    std::string reason_;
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

// A file format: its key table and, built with it, an index of the keys by
// their bytes, so a line is compared only with the keys it can begin with.
// A format whose callbacks capture nothing (they reach the tables through
// KeyedReader::target) can be built once and serve every read.
class KeyedFileFormat {
public:
    KeyedFileFormat(DataFileKind kind, std::string generalLabel, std::vector<KeySpec> keys);

    DataFileKind kind() const { return kind_; }
    const std::string& generalLabel() const { return generalLabel_; }  // CP932
    const std::vector<KeySpec>& keys() const { return keys_; }        // in the fixed order

    // The first key at position from or later in the table that line begins
    // with; keys().size() when there is none.
    std::size_t firstMatch(std::string_view line, std::size_t from) const;
    // The label while key i is read: the group of the last key up to i that
    // opens one, else the general label.
    const std::string& labelAt(std::size_t i) const;
    // The label a whole pass over the keys leaves.
    const std::string& passLabel() const { return labelAt(keys_.size()); }

private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    // A byte tree of the keys: the path from the root spells a key's bytes.
    struct Node {
        std::string childBytes;               // the next byte of each child
        std::vector<std::uint32_t> children;  // the child nodes, in the same order
        std::vector<std::uint32_t> keys;      // the keys that end here, in table order
    };

    DataFileKind kind_;
    std::string generalLabel_;
    std::vector<KeySpec> keys_;
    std::vector<Node> nodes_;           // the root first
    std::vector<std::uint32_t> group_;  // per key, and one past: key of the label, or kNone
};

// What the callbacks of a format built once write into: the reader hands the
// object of one read to them (KeyedReader::target).
class KeyedTarget {
public:
    KeyedTarget() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cv_t<T>, KeyedTarget>)  // a copy stays a copy
    explicit KeyedTarget(T& object) : object_(&object), type_(&typeid(T)) {}

    // The object, which must be of type T: another type is a fault of the
    // format and ends the program.
    template <class T>
    T& get() const {
        if (type_ == nullptr || *type_ != typeid(T)) std::abort();
        return *static_cast<T*>(object_);
    }

private:
    void* object_ = nullptr;
    const std::type_info* type_ = nullptr;
};

// What a key's reader callback works with.
class KeyedReader {
public:
    static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

    // `name` names the file in the log.
    KeyedReader(const KeyedFileFormat& format, std::string bytes, KeyedTarget target = {},
                std::string_view name = {});

    // The current line, and the next line read into it (the empty text at the
    // end of the file).
    const std::string& line() const { return line_; }
    const std::string& nextLine();
    bool eof() const { return lines_.eof(); }
    // The number of the current line in the file, from 1 (0 before the first).
    std::size_t lineNumber() const { return lines_.lineNumber(); }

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
    // The same for a picture the current line names that does not load; the
    // log says why when the file is not there (with the path looked for),
    // cannot be read or is empty.
    [[noreturn]] void failPicture() const;

    const std::string& label() const { return *label_; }

    // The object this read fills (see KeyedTarget).
    template <class T>
    T& target() const { return target_.get<T>(); }

    // The passes over the whole file (used by readKeyedBytes).
    void run();

private:
    const KeyedFileFormat& format_;
    LineReader lines_;
    std::string line_;
    const std::string* label_;  // the format's general label or one of its groups
    KeyedTarget target_;
};

// The log line of a refusal made after a file was read, on values its read
// took (or, for keys it lacks, kept): "<file kind> <name>: <why>", where why
// names the key, its value and the rule it breaks, as a read logs its own.
void logRefusedAfterReading(DataFileKind kind, std::string_view name, const std::string& why);
// Logs such a refusal and throws the file's DataFileError with `label` and
// an empty line.
[[noreturn]] void refuseAfterReading(DataFileKind kind, std::string_view name, const std::string& label,
                                     const std::string& why);

// Reads a keyed file through its format, all in one error guard. Throws
// DataFileError (or DataCheckError from a callback; the log says why, with
// the current line, from its reason()).
void readKeyedFile(const std::filesystem::path& file, const KeyedFileFormat& format,
                   KeyedTarget target = {});
// The same over bytes already in memory.
void readKeyedBytes(std::string bytes, const KeyedFileFormat& format, KeyedTarget target = {});

}  // namespace rv
