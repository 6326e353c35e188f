// Registry files of any bytes: reading never crashes and never changes the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/memory_file.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const rv::fuzz::MemoryFile file("registry.reg");
    static std::vector<std::uint8_t> after;
    if (!file.fill(data, size)) std::abort();
    rv::Registry reg(file.path());
    for (const char* key : {"\\Software\\Railvane\\ostrivel", "\\Software", ""}) {
        // A damaged file opened with creation stays in memory only. The file has no
        // folder to save into, so a save that should not happen fails the open.
        const bool create = size % 2 == 0 ? false : !reg.problem().empty();
        const bool opened = reg.openKey(key, create);
        if (create && !opened) std::abort();
        if (opened) {
            for (const char* name : {"P0", "EB", "", "Note"}) {
                (void)reg.readInteger(name);
                (void)reg.readString(name);
            }
        }
        reg.closeKey();
    }
    if (!file.read(after) || after.size() != size || (size && std::memcmp(after.data(), data, size) != 0))
        std::abort();
    return 0;
}
