/*
 * The commentary hook ignores every argument and returns empty text.
 */
#include "simulator/core/Event.h"

namespace rv {

std::string EventCommand(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t, bool, bool, bool, const std::string&) {
    return {};
}

}  // namespace rv
