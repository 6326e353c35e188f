/*
 * Fills the program's controller tables from the registry and from the code file. Each reader
 * writes only the entries it actually gets and reports trouble as text rather than throwing.
 */
#include "simulator/core/files/controller_load.h"

#include "simulator/core/files/text_file.h"

namespace rv {

std::string readControllerPatterns(Registry& registry, ControllerTables& tables) {
    // The loop indexes both the name table and the pattern array with one counter, so the two must
    // have the same length.
    static_assert(kControllerPatternCount == kControllerPatternValues);
    std::string problem;
    if (registry.openKey(kControllerPatternsKey, true)) {
        for (int i = 0; i < kControllerPatternCount; ++i) {
            const auto v = registry.readInteger(kControllerPatternNames[i]);
            if (!v) break;
            tables.ControllerPatterns[i] = *v;
        }
        problem = controllerPatternProblem(registry);
    }
    // A problem with the registry itself overrides any table problem. closeKey runs on every path,
    // including when openKey failed.
    if (!registry.problem().empty()) problem = registry.problem();
    registry.closeKey();
    return problem;
}

std::optional<std::string> readMasconCodes(const std::filesystem::path& file, ControllerTables& tables) {
    std::vector<std::string> lines;
    try {
        lines = readLinesUntilHash(file);
    } catch (const FileReadError& e) {
        for (auto& code : tables.MasconCodes) code.clear();
        return std::string(e.what());
    }
    // Both bounds apply: a short file leaves later slots alone, and a long one stops at the last
    // slot.
    for (std::size_t i = 0; i < lines.size() && i < tables.MasconCodes.size(); ++i)
        tables.MasconCodes[i] = std::move(lines[i]);
    return std::nullopt;
}

}  // namespace rv
