#include "simulator/core/files/keyed_file.h"

#include "platform/text.h"
#include "simulator/core/files/number_syntax.h"

namespace rv {

std::string DataFileError::messageFor(DataFileKind kind, std::string_view label,
                                      std::string_view line) {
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

DataFileError::DataFileError(DataFileKind kind, std::string label, std::string line)
    : std::runtime_error(cp932ToUtf8(messageFor(kind, label, line))),
      kind_(kind),
      label_(std::move(label)),
      line_(std::move(line)),
      message_(messageFor(kind_, label_, line_)) {}

DataCheckError::DataCheckError(std::string cp932Message)
    : std::runtime_error(cp932ToUtf8(cp932Message)), message_(std::move(cp932Message)) {}

KeyedReader::KeyedReader(const KeyedFileFormat& format, std::string bytes)
    : format_(format), lines_(std::move(bytes)), label_(&format.generalLabel), passLabel_(&format.generalLabel) {
    for (const KeySpec& k : format.keys) {
        if (k.key.empty()) emptyKey_ = true;
        else keyStarts_[static_cast<unsigned char>(k.key[0])] = true;
        if (k.group) passLabel_ = &*k.group;
    }
}

const std::string& KeyedReader::nextLine() {
    lines_.readLine(line_);
    return line_;
}

void KeyedReader::fail(const std::string& why) const { throw ValueError(why); }

std::int32_t KeyedReader::lineInt() const {
    auto v = parseInteger(line_);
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
        if (eof()) {
            // No end line: the list ends with the file, as an end line would.
            line_.clear();
            return count;
        }
        nextLine();
        if (!line_.empty() && line_[0] == '#') return count;
        if (count >= maxRows) fail("list longer than its table");
        row(count);
        ++count;
    }
}

void KeyedReader::run() {
    while (!eof()) {
        label_ = &format_.generalLabel;
        nextLine();
        // Most lines are values that begin like no key: the pass only sets the labels.
        if (!emptyKey_ && (line_.empty() || !keyStarts_[static_cast<unsigned char>(line_[0])])) {
            label_ = passLabel_;
            continue;
        }
        for (const KeySpec& k : format_.keys) {
            if (k.group) label_ = &*k.group;
            // The first byte before the whole comparison.
            if (line_.size() >= k.key.size() && (k.key.empty() || line_[0] == k.key[0]) &&
                line_.compare(0, k.key.size(), k.key) == 0)
                k.read(*this);
        }
    }
}

namespace {

// Loads the bytes and runs the passes inside the file's error guard.
template <class Load>
void readGuarded(const KeyedFileFormat& format, Load&& load) {
    std::optional<KeyedReader> reader;
    try {
        reader.emplace(format, load());
        reader->run();
    } catch (const DataCheckError&) {
        throw;
    } catch (const DataFileError&) {
        throw;
    } catch (...) {
        // Before the reader exists no line has been read: label and line are empty.
        if (!reader) throw DataFileError(format.kind, "", "");
        throw DataFileError(format.kind, reader->label(), reader->line());
    }
}

}  // namespace

void readKeyedBytes(std::string bytes, const KeyedFileFormat& format) {
    readGuarded(format, [&] { return std::move(bytes); });
}

void readKeyedFile(const std::filesystem::path& file, const KeyedFileFormat& format) {
    readGuarded(format, [&] { return readFileBytes(file); });
}

}  // namespace rv
