/*
 * Exercises rv::Registry, a store of keys and typed values kept in one registry-export text file.
 * Each test builds the file in a rvtest::TempDir and opens a key with openKey, whose second
 * argument asks for the key to be created. It then writes or reads values and checks the bytes on
 * disk, or reads them back through a second Registry on the same path. Each write reaches the file
 * at once, so a second instance sees it while the first is still alive. The tests cover encoding
 * round trips, damaged and unreadable stores, links and permissions, leftover temporary files,
 * killed writers and where the user file lives.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <QString>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
// The key path used throughout; on disk it appears under the HKEY_CURRENT_USER root, and openKey
// matches it regardless of case and of a trailing backslash.
constexpr const char* kKey = "\\Software\\Railvane\\ostrivel";
// Sixteen value names, written in this order, so P0 first gets -3 and each later name reads back
// as its index times 1000 minus 3.
const char* const kNames[16] = {"P0", "P1", "P2", "P3", "P4", "P5", "B0", "B1",
                                "B2", "B3", "B4", "B5", "B6", "B7", "B8", "EB"};

// Returns the file's raw bytes, unchanged, so byte-exact checks see CR LF and UTF-16 as stored; it
// is empty when nothing could be read.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Registry, WritesAndReadsBackTypedValues) {
    rvtest::TempDir dir;
    const fs::path file = dir.path() / "cfg" / "registry.reg";
    {
        // The inner scope ends this instance before the file is inspected and reopened.
        rv::Registry reg(file);
        ASSERT_TRUE(reg.openKey(kKey, true));
        for (int i = 0; i < 16; ++i) reg.writeInteger(kNames[i], i * 1000 - 3);
        // Overwrites P0's -3; as a 32-bit two's-complement value, 0xffff0000 is 4294901760 -
        // 4294967296 = -65536, which is what the dword line checked below must show.
        reg.writeInteger("P0", -65536);
        // Holds a quote and a backslash, each of which must be written escaped with a backslash
        // inside the quoted value.
        reg.writeString("Note", "a \"quoted\" \\ text");
    }
    const std::string text = slurp(file);
    // rfind from position 0 matches only at the start, so the header must be the very first line,
    // ended by LF.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]\n"), std::string::npos);
    EXPECT_NE(text.find("\"P0\"=dword:ffff0000\n"), std::string::npos);
    EXPECT_NE(text.find("\"Note\"=\"a \\\"quoted\\\" \\\\ text\"\n"), std::string::npos);

    rv::Registry again(file);
    // Key lookup ignores case and a trailing backslash.
    ASSERT_TRUE(again.openKey("\\software\\RAILVANE\\ostrivel\\", false));
    EXPECT_EQ(again.readInteger("P0"), -65536);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(again.readInteger(kNames[i]), i * 1000 - 3) << kNames[i];
    // Value names match without regard to case: 'eb' finds EB, the last name, which holds 15 *
    // 1000 - 3 = 14997.
    EXPECT_EQ(again.readInteger("eb"), 15 * 1000 - 3);
    // A string is not a number, and a number is not a string.
    EXPECT_EQ(again.readInteger("Note"), std::nullopt);
    EXPECT_EQ(again.readString("Note"), "a \"quoted\" \\ text");
    EXPECT_EQ(again.readString("P1"), std::nullopt);
    EXPECT_EQ(again.readInteger("Missing"), std::nullopt);
    // A whole, well-formed file leaves problem() empty.
    EXPECT_TRUE(again.problem().empty());
}

TEST(Registry, OpensKeysAndKeepsWhatItDoesNotKnow) {
    rvtest::TempDir dir;
    const fs::path file = dir.path() / "registry.reg";
    rv::Registry reg(file);
    // Opening without create on a missing file fails, and it must not create the file.
    EXPECT_FALSE(reg.openKey(kKey, false));
    EXPECT_FALSE(fs::exists(file));
    // With no key open, a write throws instead of being dropped.
    EXPECT_THROW(reg.writeInteger("P0", 1), rv::RegistryError);

    // CR LF endings, a blank line, a ';' comment and a hex value, a type Registry does not read.
    dir.write("registry.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "; a comment\r\n"
              "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
              "\"Bin\"=hex:01,02\r\n"
              "\"P0\"=dword:7\r\n");
    ASSERT_TRUE(reg.openKey("\\Software\\Other", false));
    EXPECT_EQ(reg.readInteger("P0"), 7);
    // The hex value is there but reads as neither an integer nor a string.
    EXPECT_EQ(reg.readInteger("Bin"), std::nullopt);
    EXPECT_EQ(reg.readString("Bin"), std::nullopt);

    // Creating another key keeps the first one, its unknown value included.
    ASSERT_TRUE(reg.openKey(kKey, true));
    // The new key starts empty; the other key's P0 does not show through.
    EXPECT_EQ(reg.readInteger("P0"), std::nullopt);
    // This write saves the whole file, which the instance below reads while reg is still alive.
    reg.writeInteger("B8", 12);
    rv::Registry other(file);
    ASSERT_TRUE(other.openKey("\\Software\\Other", false));
    EXPECT_EQ(other.readInteger("P0"), 7);
    // Written back with LF endings, with the hex value it does not understand kept as it was.
    EXPECT_NE(slurp(file).find("\"Bin\"=hex:01,02\n"), std::string::npos);
    ASSERT_TRUE(other.openKey(kKey, false));
    EXPECT_EQ(other.readInteger("B8"), 12);
    // A string with a line break cannot sit on one line of the file, so it is refused and nothing
    // is stored.
    EXPECT_THROW(other.writeString("Bad", "two\nlines"), rv::RegistryError);
    EXPECT_EQ(other.readString("Bad"), std::nullopt);
}

TEST(Registry, DamagedFileIsReportedAndKeptUntilAWrite) {
    // Each of these must be rejected by openKey: text without the header, a value before any key,
    // an unclosed key bracket, a root other than HKEY_CURRENT_USER, a dword of nine hex digits, a
    // non-hex digit, an unterminated string, an unterminated name, an unquoted name, and three
    // short byte strings.
    const std::string cases[] = {
        "garbage\n",
        "Windows Registry Editor Version 5.00\n\"P0\"=dword:1\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\n",
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software]\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]\n"
        "\"P0\"=dword:123456789\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]\n"
        "\"P0\"=dword:12g4\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]\n"
        "\"P0\"=\"open string\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]\n"
        "\"P0=dword:1\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]\n"
        "P0=dword:1\n",
        std::string("\0\xff\xfe[\"\\", 6),
        // Starts as UTF-16 but is not: an odd byte, a lone surrogate.
        std::string("\xff\xfeW\0i\0n", 7),
        std::string("\xff\xfeW\0\x00\xd8i\0", 8),
    };
    for (const auto& bytes : cases) {
        rvtest::TempDir dir;
        const fs::path file = dir.write("registry.reg", bytes);
        rv::Registry reg(file);
        EXPECT_FALSE(reg.openKey(kKey, false)) << bytes;
        // problem() must name the rejected file's path.
        EXPECT_NE(reg.problem().find(file.string()), std::string::npos) << reg.problem();
        EXPECT_EQ(reg.readInteger("P0"), std::nullopt);
        // Reading a damaged file never changes it.
        EXPECT_EQ(slurp(file), bytes);
        // A write replaces the file and keeps the damaged one beside it.
        ASSERT_TRUE(reg.openKey(kKey, true));
        EXPECT_EQ(slurp(file), bytes);  // a created key alone does not replace it
        reg.writeInteger("P0", 5);
        EXPECT_EQ(slurp(fs::path(file.string() + ".damaged")), bytes);
        rv::Registry again(file);
        ASSERT_TRUE(again.openKey(kKey, false));
        // The fresh store reads back cleanly, so problem() is empty again.
        EXPECT_EQ(again.readInteger("P0"), 5);
        EXPECT_TRUE(again.problem().empty());
    }
}

// Text as UTF-16 after its byte-order mark, as regedit exports it.
std::string utf16(const std::string& utf8, bool bigEndian = false) {
    // Byte-order mark first, FF FE for little-endian and FE FF for big-endian, then each UTF-16
    // code unit as two bytes; a character outside the BMP becomes a surrogate pair of four bytes.
    std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (char16_t u : QString::fromStdString(utf8).toStdU16String()) {
        // Splits a code unit into low and high byte: 'W', U+0057, gives lo 0x57 and hi 0x00,
        // written 57 00 in little-endian order.
        const char lo = static_cast<char>(u & 0xff), hi = static_cast<char>(u >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// Reverses utf16 for the little-endian form only: it reads byte pairs from offset 2, past the
// mark, and drops a lone trailing byte.
std::string fromUtf16(const std::string& bytes) {
    // EXPECT rather than ASSERT, so a wrong mark is reported but decoding still goes on.
    EXPECT_EQ(bytes.rfind("\xff\xfe", 0), 0u) << "a UTF-16 file";
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    return QString::fromStdU16String(units).toStdString();
}

TEST(Registry, RegeditsUtf16ExportIsReadAsItsTextAndStaysUtf16) {
    // CR LF text with a name holding a character outside the BMP, a second key, and a hex value
    // continued onto a second line by a trailing backslash.
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]\r\n"
        "\"P0\"=dword:ffff0000\r\n"
        "\"Name\"=\"運転台 \xF0\x9F\x9A\x83\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
        "\"Bin\"=hex:01,02,03,\\\r\n"
        "  04,05\r\n"
        "\"After\"=dword:00000002\r\n\r\n";
    // Both byte orders must read the same.
    for (bool bigEndian : {false, true}) {
        rvtest::TempDir dir;
        const fs::path file = dir.write("registry.reg", utf16(text, bigEndian));
        rv::Registry reg(file);
        ASSERT_TRUE(reg.openKey(kKey, false)) << reg.problem();
        EXPECT_EQ(reg.problem(), "");
        EXPECT_EQ(reg.readInteger("P0"), -65536);
        EXPECT_EQ(reg.readString("Name"), "運転台 \xF0\x9F\x9A\x83");
        ASSERT_TRUE(reg.openKey("\\Software\\Other", false));
        // The indented continuation belongs to Bin and must not be taken as an entry of its own.
        EXPECT_TRUE(reg.hasValue("Bin")) << "a value over two lines";
        // After is found only if parsing resumed correctly after the two-line value.
        EXPECT_EQ(reg.readInteger("After"), 2) << "the line after a value over two lines";
    }

    // Written back as UTF-16 with CR LF, with everything it held.
    rvtest::TempDir dir;
    // Little-endian only here, because fromUtf16 decodes just that order.
    const fs::path file = dir.write("registry.reg", utf16(text));
    rv::Registry reg(file);
    ASSERT_TRUE(reg.openKey(kKey, true));
    reg.writeInteger("P1", 7);
    // The saved file keeps the input's encoding and CR LF endings, and the continued hex value
    // comes back joined onto one line.
    const std::string back = fromUtf16(slurp(file));
    EXPECT_EQ(back.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u) << back;
    for (const char* line : {"\"P0\"=dword:ffff0000\r\n", "\"P1\"=dword:00000007\r\n",
                             "\"Name\"=\"運転台 \xF0\x9F\x9A\x83\"\r\n",
                             "[HKEY_CURRENT_USER\\Software\\Other]\r\n", "\"Bin\"=hex:01,02,03,04,05\r\n",
                             "\"After\"=dword:00000002\r\n"})
        EXPECT_NE(back.find(line), std::string::npos) << line << " in " << back;
    EXPECT_FALSE(fs::exists(file.string() + ".damaged")) << "read whole, so nothing to keep";
}

TEST(Registry, AStoreNotReadWholeIsKeptBesideTheNewOne) {
    rvtest::TempDir dir;
    const fs::path file = dir.path() / "registry.reg";

    // A folder where the file should be cannot be read, nor replaced.
    fs::create_directory(file);
    {
        // A directory at the path: the key can still be created, but problem() reports the store
        // unreadable, and writes throw without touching the directory.
        rv::Registry reg(file);
        ASSERT_TRUE(reg.openKey(kKey, true));
        EXPECT_NE(reg.problem().find("cannot be read"), std::string::npos) << reg.problem();
        EXPECT_THROW(reg.writeInteger("P0", 1), rv::RegistryError);
        EXPECT_TRUE(fs::is_directory(file));
    }
    fs::remove(file);

    // Each damaged file is kept, and a copy kept before is never replaced.
    for (const char* garbled : {"first garbage\n", "second garbage\n"}) {
        dir.write("registry.reg", garbled);
        rv::Registry reg(file);
        ASSERT_TRUE(reg.openKey(kKey, true));
        reg.writeInteger("P0", 1);
    }
    EXPECT_EQ(slurp(file.string() + ".damaged"), "first garbage\n");
    EXPECT_EQ(slurp(file.string() + ".damaged.1"), "second garbage\n");

    // A caller that could not read all it wanted asks for the copy too.
    rv::Registry reg(file);
    ASSERT_TRUE(reg.openKey(kKey, true));
    reg.writeString("P3", "text");
    const std::string before = slurp(file);
    // A store that was read whole has no copy scheduled, shown by an empty path.
    EXPECT_EQ(reg.copyOnSave(), fs::path()) << "a whole file is not kept";
    // Asks for the current file to be kept at the next write, under the next free name,
    // .damaged.2, since .damaged and .damaged.1 are taken.
    reg.keepCopyOnSave();
    EXPECT_EQ(reg.copyOnSave(), fs::path(file.string() + ".damaged.2"));
    reg.writeInteger("P3", 3);
    // The copy holds the file as it was before this write, with P3 still a string.
    EXPECT_EQ(slurp(file.string() + ".damaged.2"), before);
    reg.writeInteger("P4", 4);
    // Only the first write after keepCopyOnSave makes a copy.
    EXPECT_FALSE(fs::exists(file.string() + ".damaged.3")) << "kept once";
    rv::Registry again(file);
    ASSERT_TRUE(again.openKey(kKey, false));
    EXPECT_EQ(again.readInteger("P0"), 1);
    EXPECT_EQ(again.readInteger("P3"), 3);
}

TEST(Registry, TornTemporaryFileNeverReplacesTheStore) {
    rvtest::TempDir dir;
    const fs::path file = dir.path() / "registry.reg";
    {
        rv::Registry reg(file);
        ASSERT_TRUE(reg.openKey(kKey, true));
        reg.writeInteger("P0", 1);
    }
    const std::string good = slurp(file);
    // What a writer killed before its rename leaves behind.
    dir.write("registry.reg.tmp-Ab12Cd",
              "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Rail");
    rv::Registry reg(file);
    ASSERT_TRUE(reg.openKey(kKey, false));
    EXPECT_EQ(reg.readInteger("P0"), 1);
    EXPECT_EQ(slurp(file), good);
    // The next write must produce a complete store that holds both P0 and P1, whatever the stale
    // file says.
    reg.writeInteger("P1", 2);
    rv::Registry again(file);
    ASSERT_TRUE(again.openKey(kKey, false));
    EXPECT_EQ(again.readInteger("P0"), 1);
    EXPECT_EQ(again.readInteger("P1"), 2);
}

// Permission bits of what p names, following links, or 0 when stat fails, as for a missing file.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A store kept as a link, with permissions of its own or read-only is
// written as the user keeps it; temporary files that killed writers left
// beside it go at the next write, and only those.
TEST(Registry, AStoreIsWrittenAsTheUserKeepsIt) {
    const std::string stored =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]\n"
        "\"P0\"=dword:00000001\n\n";
    struct Case {
        const char* name;
        // Makes the store in the folder; returns the path the program is given.
        std::function<fs::path(const rvtest::TempDir&)> make;
        const char* target;  // the file that holds the store, relative to the folder
        mode_t mode;         // its permissions after the write
        bool readOnly;
    };
    // Builds cfg/registry.reg as a relative link into dotfiles; when make is true, the target is
    // written first with mode 0660, otherwise the link dangles.
    const auto linked = [&](const char* to, bool make) {
        return [=, &stored](const rvtest::TempDir& d) {
            fs::create_directories(d.path() / "dotfiles");
            fs::create_directories(d.path() / "cfg");
            if (make) ::chmod(d.write("dotfiles/railvane.reg", stored).c_str(), 0660);
            fs::create_symlink(to, d.path() / "cfg" / "registry.reg");
            return d.path() / "cfg" / "registry.reg";
        };
    };
    // Builds a plain store file and sets its mode, for example 0444 for the read-only case.
    const auto plain = [&](mode_t mode) {
        return [=, &stored](const rvtest::TempDir& d) {
            const fs::path f = d.write("registry.reg", stored);
            ::chmod(f.c_str(), mode);
            return f;
        };
    };
    // A dangling link expects 0600, the mode a target created by the write gets; the other cases
    // expect the target's mode to survive the write, and the read-only cases expect no write at
    // all.
    const Case cases[] = {
        {"a file of mode 0640", plain(0640), "registry.reg", 0640, false},
        {"a relative link into a dotfiles folder", linked("../dotfiles/railvane.reg", true), "dotfiles/railvane.reg",
         0660, false},
        {"a link to a link", [&](const rvtest::TempDir& d) {
             const fs::path first = linked("../dotfiles/railvane.reg", true)(d);
             fs::create_symlink(first, d.path() / "outer.reg");
             return d.path() / "outer.reg";
         }, "dotfiles/railvane.reg", 0660, false},
        {"a link to a file not made yet", linked("../dotfiles/railvane.reg", false), "dotfiles/railvane.reg", 0600,
         false},
        {"a read-only file", plain(0444), "registry.reg", 0444, true},
        {"a link to a read-only file", [&](const rvtest::TempDir& d) {
             const fs::path link = linked("../dotfiles/railvane.reg", true)(d);
             ::chmod((d.path() / "dotfiles/railvane.reg").c_str(), 0400);
             return link;
         }, "dotfiles/railvane.reg", 0400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rvtest::TempDir dir;
        const fs::path store = c.make(dir);
        const fs::path target = dir.path() / c.target;
        // Taken before the Registry runs, so the check after it can tell whether the link was
        // replaced by a plain file.
        const bool wasLink = fs::is_symlink(store);
        // Decides whether P0 should read back after the write: a dangling link's target starts
        // empty.
        const bool existed = fs::exists(target);
        // Left by writers killed before their rename, one held by a writer at
        // work, and names of another pattern.
        const fs::path folder = target.parent_path();
        const std::string base = target.filename().string();
        const auto beside = [&](const std::string& name, const char* bytes) {
            return dir.write((folder / name).string(), bytes);
        };
        // Named like a writer's temporary: the target's name, '.tmp-' and six letters or digits;
        // it must go at the next write.
        const fs::path stale = beside(base + ".tmp-Ab12Cd", "torn");
        // Beside a link too, by the link's name.
        const fs::path staleBesideLink =
            dir.write((store.parent_path() / (store.filename().string() + ".tmp-Zz09aB")).string(), "torn");
        const fs::path held = beside(base + ".tmp-Live01", "live");
        // An exclusive flock on this one marks it as held by a live writer, so the write must
        // leave it in place.
        const int holder = ::open(held.c_str(), O_RDONLY);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        std::vector<fs::path> others;
        // Each name breaks the pattern by one character too few, an extra extension, an underscore
        // or a leading character; none may be removed.
        for (const std::string& name :
             {base + ".tmp-Ab12C", base + ".tmp-Ab12Cd.bak", base + ".tmp-Ab_2Cd", "x" + base + ".tmp-Ab12Cd"})
            others.push_back(beside(name, "other"));

        rv::Registry reg(store);
        const bool opened = reg.openKey(kKey, true);
        // readOnly() reflects the target's permissions, reached through any links.
        EXPECT_EQ(reg.readOnly(), c.readOnly);
        if (c.readOnly) {
            EXPECT_TRUE(opened) << "the key is there to read";
            EXPECT_EQ(reg.readInteger("P0"), 1);
            EXPECT_THROW(reg.writeInteger("P1", 2), rv::RegistryError);
            // Creating a key would need a write, so it fails on a read-only store.
            EXPECT_FALSE(reg.openKey("\\Software\\New", true)) << "no key is created in it";
            EXPECT_EQ(slurp(target), stored);
        } else {
            ASSERT_TRUE(opened);
            reg.writeInteger("P1", 2);
            rv::Registry again(target);
            ASSERT_TRUE(again.openKey(kKey, false));
            // P0 is there only when the target existed before the write.
            EXPECT_EQ(again.readInteger("P0"), existed ? std::optional<std::int32_t>(1) : std::nullopt);
            EXPECT_EQ(again.readInteger("P1"), 2);
        }
        EXPECT_EQ(fs::is_symlink(store), wasLink) << "a link stays a link";
        EXPECT_EQ(modeOf(target), c.mode);
        // In the read-only cases nothing was written, so the stale files remain.
        EXPECT_EQ(fs::exists(stale), c.readOnly) << "a killed writer's file goes at the next write";
        EXPECT_EQ(fs::exists(staleBesideLink), c.readOnly);
        EXPECT_TRUE(fs::exists(held)) << "a live writer's file stays";
        for (const auto& o : others) EXPECT_TRUE(fs::exists(o)) << o;
        ::close(holder);
    }

    // A loop of links is no store to write.
    rvtest::TempDir dir;
    // Two links pointing at each other, so resolving either never reaches a file.
    fs::create_symlink(dir.path() / "b.reg", dir.path() / "a.reg");
    fs::create_symlink(dir.path() / "a.reg", dir.path() / "b.reg");
    rv::Registry loop(dir.path() / "a.reg");
    // openKey fails even with create, and the link is left as it was.
    EXPECT_FALSE(loop.openKey(kKey, true));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "a.reg"));
}

TEST(Registry, WriterKilledAtAnyMomentLeavesACompleteFile) {
    rvtest::TempDir dir;
    const fs::path file = dir.path() / "registry.reg";
    {
        rv::Registry reg(file);
        ASSERT_TRUE(reg.openKey(kKey, true));
        for (const char* n : kNames) reg.writeInteger(n, 1);
    }
    // Kills the writer at several moments, including straight away, to catch it in the middle of a
    // save.
    for (int delayMs : {0, 3, 11, 29}) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child writes all sixteen values forever, alternating between 1 and 2 each round,
        // until it is killed.
        if (child == 0) {
            rv::Registry reg(file);
            // _exit leaves the child without running exit handlers or returning into the test
            // framework.
            if (!reg.openKey(kKey, false)) ::_exit(2);
            for (int round = 0;; ++round)
                for (const char* n : kNames) reg.writeInteger(n, round % 2 ? 1 : 2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        rv::Registry reg(file);
        // Whenever the kill came, the store must read whole and without a recorded problem.
        ASSERT_TRUE(reg.openKey(kKey, false)) << reg.problem();
        EXPECT_TRUE(reg.problem().empty());
        for (const char* n : kNames) {
            auto v = reg.readInteger(n);
            ASSERT_TRUE(v.has_value()) << n;
            // Each value is 1 or 2; a round may be half done, but no value is missing.
            EXPECT_TRUE(*v == 1 || *v == 2) << n;
        }
    }
    // What the killed writers left goes with the next write.
    rv::Registry reg(file);
    ASSERT_TRUE(reg.openKey(kKey, false));
    // This write clears every temporary the killed children left; only the store remains, with no
    // .damaged copy.
    reg.writeInteger("P0", 3);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "registry.reg") << "left behind: " << e.path();
}

TEST(Registry, UserFileFollowsTheConfigFolder) {
    // Saved as copies because the pointer getenv returns may not stay valid after setenv.
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", "/home/driver", 1);
    // An absolute XDG_CONFIG_HOME is used as given; an empty, relative or unset one falls back to
    // $HOME/.config.
    const struct { const char* xdg; const char* expected; } cases[] = {
        {"/xdg/conf", "/xdg/conf/railvane/registry.reg"},
        {"", "/home/driver/.config/railvane/registry.reg"},
        {"relative/conf", "/home/driver/.config/railvane/registry.reg"},
        {nullptr, "/home/driver/.config/railvane/registry.reg"},
    };
    for (const auto& c : cases) {
        if (c.xdg) ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(rv::Registry::userFile(), fs::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
    }
    // Restores both variables, unsetting any that were unset, so later tests see the environment
    // as it was.
    if (oldXdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
}

}  // namespace
