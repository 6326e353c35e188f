#pragma once
// Keys handed to the current driving form. The help window and the value
// window pass on every key typed in them, and the driving form takes its own
// keys the same way: first the key-down of the virtual key, then the typed
// character, as the Windows original received them.
#include <cstdint>
#include <functional>

class QKeyEvent;
class QObject;

namespace rv {

// Windows virtual-key codes ("A" 0x41, "0" 0x30, F1 0x70, Enter 0x0D, Scroll
// Lock 0x91, ...); 0 for a key that has none.
using VirtualKey = std::uint16_t;

// Shift state of a key-down: a set of the flags below.
using ShiftState = std::uint8_t;
constexpr ShiftState kShift = 1;
constexpr ShiftState kAlt = 2;
constexpr ShiftState kCtrl = 4;

// What takes driving keys: the driving form. Both handlers may change the key
// they are given (a key set to 0 is taken no further).
class DrivingKeyTarget {
public:
    virtual ~DrivingKeyTarget() = default;
    virtual void keydowns(QObject* sender, VirtualKey& key, ShiftState shift) = 0;
    virtual void AsciiDown(QObject* sender, char& key) = 0;
};

// A window's own two key handlers as a target: the windows that pass their
// keys on to the driving form hand a key press to their handlers this way.
class KeyHandlers final : public DrivingKeyTarget {
public:
    KeyHandlers(std::function<void(QObject*, VirtualKey&, ShiftState)> down, std::function<void(QObject*, char&)> ascii)
        : down_(std::move(down)), ascii_(std::move(ascii)) {}
    void keydowns(QObject* sender, VirtualKey& key, ShiftState shift) override { down_(sender, key, shift); }
    void AsciiDown(QObject* sender, char& key) override { ascii_(sender, key); }

private:
    std::function<void(QObject*, VirtualKey&, ShiftState)> down_;
    std::function<void(QObject*, char&)> ascii_;
};

// The current driving form, or null while there is none. The driving form
// sets itself when it is created and clears itself (only if it is still the
// current one) when it is destroyed. Main thread only.
DrivingKeyTarget* currentDrivingForm();
void setCurrentDrivingForm(DrivingKeyTarget* form);
// Clears the current driving form when it is `form`.
void clearCurrentDrivingForm(DrivingKeyTarget* form);

// The virtual key and shift state of a Qt key event, and its typed character
// (0 when it types none that a character key can be: only single-byte text).
VirtualKey virtualKeyOf(const QKeyEvent& event);
ShiftState shiftStateOf(const QKeyEvent& event);
char typedCharOf(const QKeyEvent& event);

// Hands a Qt key press to a target: keydowns, then AsciiDown when the key
// types a character. Returns true when a handler set its key to 0, so the
// widget's own handling of the key is skipped.
bool deliverKeyPress(DrivingKeyTarget& target, QObject* sender, const QKeyEvent& event);

}  // namespace rv
