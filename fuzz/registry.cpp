// Registry files of any bytes: reading never crashes and never changes the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("rv_fuzz_registry_" + std::to_string(::getpid()) + ".reg");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    rv::Registry reg(file);
    for (const char* key : {"\\Software\\Railvane\\ostrivel", "\\Software", ""}) {
        // A damaged file opened with creation stays in memory only.
        if (reg.openKey(key, size % 2 == 0 ? false : !reg.problem().empty())) {
            for (const char* name : {"P0", "EB", "", "Note"}) {
                (void)reg.readInteger(name);
                (void)reg.readString(name);
            }
        }
        reg.closeKey();
    }
    if (std::filesystem::file_size(file) != size) std::abort();
    return 0;
}
