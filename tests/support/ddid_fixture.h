#pragma once
// A test fixture for the input component on fake joysticks: the debug file
// goes to a scratch folder, the unit-wide report flags and count start as at
// program start, and the keyboard and mouse state table starts empty.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "components/Ddidex.h"
#include "platform/fakes/dinput_fake.h"
#include "tests/support/temp_dir.h"

namespace rvtest {

class DdidTest : public testing::Test {
protected:
    DdidTest() {
        reset();
        rv::setProgramDirectory(dir.path());
    }
    ~DdidTest() override {
        rv::setProgramDirectory({});
        reset();
    }

    static void reset() {
        rv::ddidReporter().setFlags(false, false, false);
        rv::ddidReporter().resetCount();
        auto& t = rv::di::inputStateTable();
        t.setActive(true);
        t.clearKeys();
        for (int b = 0; b < 4; ++b) t.setMouseButton(b, false);
        t.takeMouse();
    }

    // A component as a form sets it up: properties first, then Loaded.
    std::unique_ptr<rv::TDDIDEX> component(rv::TDDIDDebugOption option = 0) {
        auto d = std::make_unique<rv::TDDIDEX>();
        d->SetDebugOption(option);
        d->Loaded();
        return d;
    }

    // The debug file's bytes (CP932), empty when there is none.
    std::string debugFile() const {
        std::ifstream in(dir.path() / "ddid.debug", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDir dir;
    rv::di::ScopedFakeJoysticks joysticks;
};

}  // namespace rvtest
