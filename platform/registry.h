#pragma once
// The current user's registry, kept as one text file in the style of a .reg
// export:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Railvane\ostrivel]
//   "P0"=dword:ffff0000
//   "Name"="text"
//
// Values are typed: a 32-bit number (dword) and a string are told apart; a value
// of any other type in the file is kept as written and reads as neither. Key
// paths and value names compare without regard to ASCII case, as the registry's
// do. Every change replaces the file atomically (a temporary file beside it,
// flushed to disk, then renamed over it), so a process killed while writing
// leaves the old file or the new one, never a torn one. The temporary file
// such a process leaves ("<file>.tmp-XXXXXX") is removed by the next write; a
// writer holds a lock on its own while it works, so only a dead one's goes.
// A file that is a symbolic link is written where the link leads (the link
// stays), and a replaced file keeps its permissions. A file the user made
// read-only is never written: see readOnly().
//
// regedit's own export, UTF-16 after its byte-order mark, is read as the text
// it is and saved as UTF-16 again; a value that goes on over several lines
// (each but the last ending in a backslash) is one value.
//
// A file that cannot be read or parsed is read as holding no keys, and
// problem() says what is wrong with it. It is left untouched (a key created on
// it exists only in memory) until a value is written; that write first keeps
// the old file beside it as "<file>.damaged" (".damaged.1" and on where that
// is taken: a copy kept earlier is never replaced).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// A value that could not be written; the text names it ("'%s' の設定に失敗しました").
struct RegistryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Registry {
public:
    // $XDG_CONFIG_HOME/railvane/registry.reg, or ~/.config/railvane/registry.reg
    // when XDG_CONFIG_HOME is unset, empty or not absolute.
    static std::filesystem::path userFile();

    explicit Registry(std::filesystem::path file = userFile());

    // Opens a key of the current user by its path ("\Software\Railvane\ostrivel");
    // with create, a missing key is created and saved. False when the key does
    // not exist (and is not to be created) or cannot be created.
    bool openKey(std::string_view path, bool create);
    void closeKey();
    bool keyOpen() const { return open_; }

    // Values of the open key. Empty when no key is open, the value is missing
    // or it has another type.
    std::optional<std::int32_t> readInteger(std::string_view name) const;
    std::optional<std::string> readString(std::string_view name) const;

    // Sets a value of the open key and saves the file. Throws RegistryError
    // (the file is left as it was) when no key is open or saving fails.
    void writeInteger(std::string_view name, std::int32_t value);
    void writeString(std::string_view name, std::string_view value);

    // Whether the open key holds the value, of whatever type.
    bool hasValue(std::string_view name) const;

    // The file as last read is one the user made read-only (no write
    // permission): openKey creates no key in it and every write throws.
    bool readOnly() const { return readOnly_; }

    // What is wrong with the file as last read, or empty.
    const std::string& problem() const { return problem_; }

    // The next write keeps the old file beside it first, as it keeps a
    // damaged one: for a file whose values the caller could not all read.
    void keepCopyOnSave() { keepCopy_ = true; }
    // Where the next write keeps the old file, or empty when it keeps none.
    std::filesystem::path copyOnSave() const;

    const std::filesystem::path& file() const { return file_; }

private:
    enum class Type { Dword, String, Other };
    struct Value {
        std::string name;
        Type type = Type::Dword;
        std::uint32_t dword = 0;
        std::string text;  // the string, or the raw text after "=" for Other
    };
    struct Key {
        std::string path;  // below HKEY_CURRENT_USER, without outer backslashes
        std::vector<Value> values;
    };

    void load();
    void save(const std::vector<Key>& keys, std::string_view valueName);
    Key* findKey(std::vector<Key>& keys) const;
    const Value* findValue(std::string_view name) const;
    void write(std::string_view name, Value value);

    std::filesystem::path file_;
    std::vector<Key> keys_;
    std::string problem_;
    std::string openPath_;
    bool open_ = false;
    bool utf16_ = false;    // the file as last read was UTF-16
    bool readOnly_ = false;
    bool keepCopy_ = false;
};

}  // namespace rv
