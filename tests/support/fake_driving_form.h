#pragma once
// A driving form that records the keys handed to it, set as the current
// driving form for its lifetime.
#include <QObject>
#include <vector>

#include "simulator/ui/driving_keys.h"

namespace rvtest {

struct FakeDrivingForm : rv::DrivingKeyTarget {
    FakeDrivingForm() { rv::setCurrentDrivingForm(this); }
    ~FakeDrivingForm() override { rv::clearCurrentDrivingForm(this); }
    void keydowns(QObject* sender, rv::VirtualKey& key, rv::ShiftState shift) override {
        keys.push_back({sender, key, shift});
    }
    void AsciiDown(QObject* sender, char& key) override { chars.push_back({sender, key}); }
    struct Key { QObject* sender; rv::VirtualKey key; rv::ShiftState shift; };
    struct Char { QObject* sender; char key; };
    std::vector<Key> keys;
    std::vector<Char> chars;
};

}  // namespace rvtest
