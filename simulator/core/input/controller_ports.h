#pragma once
// What the external controllers hand to the driving form: keys posted to its
// window, handled later by its key handlers as if typed, and the caption of
// the value display window. Ports left empty do nothing.
#include <cstdint>
#include <functional>
#include <string>

namespace rv {

struct ControllerPorts {
    // A typed character, for the character handler.
    std::function<void(char ch)> PostChar;
    // A key-down of a virtual key, for the key-down handler.
    std::function<void(std::uint16_t key, std::uint8_t shift)> PostKey;
    // The value display window's caption (CP932 bytes as received).
    std::function<void(const std::string& caption)> ShowValueCaption;
};

}  // namespace rv
