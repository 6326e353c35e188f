/*
 * Implements the keyed-file engine. KeyedFileFormat indexes its key table as a byte tree, so
 * firstMatch finds the next key a line starts with. KeyedReader::run walks the file in passes and
 * hands each matched key's callback the reader, so the callback can consume its value lines.
 * readGuarded surrounds loading and the passes. It turns any other exception into a logged
 * DataFileError carrying the reader's label and line at that moment. A DataCheckError is logged
 * and rethrown, and a DataFileError passes through untouched.
 */
#include "simulator/core/files/keyed_file.h"

#include <QtGlobal>

#include "platform/paths.h"
#include "platform/text.h"
#include "simulator/core/files/number_syntax.h"

namespace rv {

std::string DataFileError::messageFor(DataFileKind kind, std::string_view label,
                                      std::string_view line) {
    // The string kind breaks out of the switch and falls through to the fixed text after it, which
    // ignores label and line.
    switch (kind) {
    case DataFileKind::Vehicle:
        return utf8ToCp932("車両ファイルに誤りがあります") + std::string(label);
    case DataFileKind::Route:
        return utf8ToCp932("路線ファイルに誤りがあります。") + std::string(label) + ":" +
               std::string(line);
    case DataFileKind::String:
        break;
    }
    return utf8ToCp932("stringファイルに誤りがあります");
}

// The base class is built before the members, so messageFor runs twice: once converted to UTF-8
// for what(), once kept as CP932 in message_.
DataFileError::DataFileError(DataFileKind kind, std::string label, std::string line)
    : std::runtime_error(cp932ToUtf8(messageFor(kind, label, line))),
      kind_(kind),
      label_(std::move(label)),
      line_(std::move(line)),
      message_(messageFor(kind_, label_, line_)) {}

DataCheckError::DataCheckError(std::string cp932Message, std::string reason)
    : std::runtime_error(cp932ToUtf8(cp932Message)), message_(std::move(cp932Message)), reason_(std::move(reason)) {}

KeyedFileFormat::KeyedFileFormat(DataFileKind kind, std::string generalLabel, std::vector<KeySpec> keys)
    : kind_(kind), generalLabel_(std::move(generalLabel)), keys_(std::move(keys)), nodes_(1) {
    // group carries the index of the latest key that opens a group. The extra entry pushed after
    // the loop is the one passLabel reads.
    std::uint32_t group = kNone;
    for (std::uint32_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i].group) group = i;
        group_.push_back(group);
        std::uint32_t node = 0;
        // Keys sharing a prefix share nodes. Identical keys end on the same node, whose keys list
        // stays in table order because i only grows.
        for (const char c : keys_[i].key) {
            const std::size_t at = nodes_[node].childBytes.find(c);
            if (at != std::string::npos) {
                node = nodes_[node].children[at];
                continue;
            }
            const auto next = static_cast<std::uint32_t>(nodes_.size());
            nodes_[node].childBytes.push_back(c);
            nodes_[node].children.push_back(next);
            nodes_.emplace_back();
            node = next;
        }
        nodes_[node].keys.push_back(i);
    }
    group_.push_back(group);
}

std::size_t KeyedFileFormat::firstMatch(std::string_view line, std::size_t from) const {
    // Every key the line begins with ends on the line's own path down the tree.
    std::size_t first = keys_.size();
    std::uint32_t node = 0;
    for (std::size_t depth = 0;; ++depth) {
        // Each node's keys are ascending, so the first one at or after from is that node's
        // smallest candidate. The outer loop keeps the smallest over all depths.
        for (const std::uint32_t key : nodes_[node].keys) {  // few, in table order
            if (key >= from) {
                if (key < first) first = key;
                break;
            }
        }
        // The keys of the node reached after consuming the whole line are still checked. A key
        // longer than the line never matches.
        if (depth == line.size()) break;
        const std::size_t at = nodes_[node].childBytes.find(line[depth]);
        if (at == std::string::npos) break;
        node = nodes_[node].children[at];
    }
    return first;
}

const std::string& KeyedFileFormat::labelAt(std::size_t i) const {
    const std::uint32_t group = group_[i];
    // For example, with keys 0 plain, 1 opening group G and 2 plain, labelAt(0) is the general
    // label, while labelAt(1) and labelAt(2) are G.
    return group == kNone ? generalLabel_ : *keys_[group].group;
}

KeyedReader::KeyedReader(const KeyedFileFormat& format, std::string bytes, KeyedTarget target,
                         std::string_view name)
    : format_(format), lines_(std::move(bytes), name), label_(&format.generalLabel()), target_(target) {}

const std::string& KeyedReader::nextLine() {
    lines_.readLine(line_);
    return line_;
}

void KeyedReader::fail(const std::string& why) const { throw ValueError(why); }

void KeyedReader::failPicture() const {
    // An empty reason means the file resolved and loaded as far as this check can tell, so only
    // the bare message is used.
    const std::string why = missingOrUnreadableReason(resolveDataPath(line_));
    fail(why.empty() ? "picture not loaded" : "picture not loaded: " + why);
}

std::int32_t KeyedReader::lineInt() const {
    auto v = parseInteger(line_);
    // fail always throws, so the dereference below is reached only with a value.
    if (!v) fail("not an integer");
    return *v;
}

long double KeyedReader::lineReal() const {
    auto v = parseReal(line_);
    if (!v) fail("not a real");
    return *v;
}

Fixed KeyedReader::lineFixed() const {
    auto v = parseFixed(line_);
    if (!v) fail("not a fixed-point value");
    return *v;
}

std::int32_t KeyedReader::nextInt() {
    nextLine();
    return lineInt();
}

long double KeyedReader::nextReal() {
    nextLine();
    return lineReal();
}

Fixed KeyedReader::nextFixed() {
    nextLine();
    return lineFixed();
}

std::size_t KeyedReader::readList(const std::function<void(std::size_t row)>& row,
                                  std::size_t maxRows) {
    std::size_t count = 0;
    for (;;) {
        // The end of the file is checked before reading, so an unterminated list returns cleanly
        // instead of calling row on a line past the end.
        if (eof()) {
            // No end line: the list ends with the file, as an end line would.
            line_.clear();
            return count;
        }
        nextLine();
        // The "#" line is not counted as a row. The row limit is checked only when another row is
        // about to be read, so exactly maxRows rows followed by "#" or the end of the file pass.
        if (!line_.empty() && line_[0] == '#') return count;
        if (count >= maxRows) fail("list longer than its table");
        row(count);
        ++count;
    }
}

void KeyedReader::run() {
    const std::size_t keyCount = format_.keys().size();
    // A line a callback reads is tried only against later keys. The next pass reads a fresh line,
    // so a value line beginning with an earlier key is never taken as that key.
    while (!eof()) {
        label_ = &format_.generalLabel();
        nextLine();
        // The keys are tried in their order; a key's reader may replace the
        // current line, and the keys after it are tried against the new one.
        for (std::size_t i = format_.firstMatch(line_, 0); i < keyCount;
             i = format_.firstMatch(line_, i + 1)) {
            label_ = &format_.labelAt(i);
            format_.keys()[i].read(*this);
        }
        // The label after a pass is that of the last group in the table, whatever matched.
        label_ = &format_.passLabel();
    }
}

namespace {

const char* kindName(DataFileKind kind) {
    switch (kind) {
    case DataFileKind::Vehicle: return "vehicle file";
    case DataFileKind::Route: return "route file";
    case DataFileKind::String: break;
    }
    return "string file";
}

std::string fileNamed(DataFileKind kind, std::string_view name) {
    return std::string(kindName(kind)) + (name.empty() ? "" : " " + std::string(name));
}

// The log line of a refused file: which file, where and why.
void logRefused(const KeyedFileFormat& format, std::string_view name, const KeyedReader* reader,
                const std::string& why) {
    std::string where = fileNamed(format.kind(), name);
    // No line number or text is logged before the first line is read.
    if (reader && reader->lineNumber() > 0)
        where += ": line " + std::to_string(reader->lineNumber()) + " \"" + cp932ToUtf8(reader->line()) + "\"";
    qWarning("%s: %s", where.c_str(), why.c_str());
}

std::string reasonOf(const std::exception& e) {
    // A read failure logs its reason rather than its full what() text.
    if (const auto* io = dynamic_cast<const FileReadError*>(&e)) return io->reason();
    return e.what();
}

// Loads the bytes and runs the passes inside the file's error guard.
template <class Load>
void readGuarded(const KeyedFileFormat& format, KeyedTarget target, std::string_view name, Load&& load) {
    // The reader is optional because load() runs inside the try and may throw before one exists.
    std::optional<KeyedReader> reader;
    auto refuse = [&](const std::string& why) {
        logRefused(format, name, reader ? &*reader : nullptr, why);
        // Before the reader exists no line has been read: label and line are empty.
        if (!reader) return DataFileError(format.kind(), "", "");
        return DataFileError(format.kind(), reader->label(), reader->line());
    };
    try {
        reader.emplace(format, load(), target, name);
        // An empty file is refused with the reader dropped first, so the error carries an empty
        // label and line and the log shows no line.
        if (reader->eof()) {
            reader.reset();
            throw FileReadError("empty file", "empty file");
        }
        reader->run();
    } catch (const DataCheckError& e) {
        logRefused(format, name, reader ? &*reader : nullptr, e.reason().empty() ? e.what() : e.reason());
        throw;
    } catch (const DataFileError&) {
        throw;
    } catch (const std::exception& e) {
        // ValueError from a value line lands here and becomes a DataFileError, along with read
        // errors and any other std::exception.
        throw refuse(reasonOf(e));
    } catch (...) {
        throw refuse("error");
    }
}

}  // namespace

void logRefusedAfterReading(DataFileKind kind, std::string_view name, const std::string& why) {
    qWarning("%s: %s", fileNamed(kind, name).c_str(), why.c_str());
}

void refuseAfterReading(DataFileKind kind, std::string_view name, const std::string& label, const std::string& why) {
    logRefusedAfterReading(kind, name, why);
    throw DataFileError(kind, label, "");
}

void readKeyedBytes(std::string bytes, const KeyedFileFormat& format, KeyedTarget target) {
    // With no name, the log names only the file kind.
    readGuarded(format, target, {}, [&] { return std::move(bytes); });
}

void readKeyedFile(const std::filesystem::path& file, const KeyedFileFormat& format, KeyedTarget target) {
    readGuarded(format, target, file.string(), [&] { return readFileBytes(file); });
}

}  // namespace rv
