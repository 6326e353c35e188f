/*
 * Walks the pattern names in order and reports only the first gap: a value that is present but not
 * a dword, or one that is absent while a later one exists.
 */
#include "platform/controller_patterns.h"

#include "platform/registry.h"

namespace rv {

std::string controllerPatternProblem(const Registry& registry) {
    for (int i = 0; i < kControllerPatternValues; ++i) {
        const char* name = kControllerPatternNames[i];
        if (registry.readInteger(name)) continue;
        const std::string where = "the controller patterns in " + registry.file().string() + ": ";
        const std::string effect = "; it and the patterns after it are not read";
        if (registry.hasValue(name)) return where + "\"" + name + "\" is not a 32-bit number (dword)" + effect;
        for (int j = i + 1; j < kControllerPatternValues; ++j)
            if (registry.hasValue(kControllerPatternNames[j])) return where + "\"" + name + "\" is missing" + effect;
        // Absent with nothing after it counts as no problem, so a table written up to some notch
        // and no further yields empty.
        return {};
    }
    return {};
}

}  // namespace rv
