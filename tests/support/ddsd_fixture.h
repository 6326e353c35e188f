#pragma once
// A test fixture for the sound component on the scripted sound device: the
// debug file goes to a scratch folder, and the unit-wide report flags and
// count start as at program start.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "components/ddsd.h"
#include "platform/fakes/dsound_scripted.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace rvtest {

class DdsdTest : public testing::Test {
protected:
    DdsdTest() {
        rv::ddsdReporter().setFlags(false, false, false);
        rv::ddsdReporter().resetCount();
        rv::setProgramDirectory(dir.path());
    }
    ~DdsdTest() override {
        rv::setProgramDirectory({});
        rv::ddsdReporter().setFlags(false, false, false);
        rv::ddsdReporter().resetCount();
    }

    // A component as a form sets it up: properties first, then Loaded.
    std::unique_ptr<rv::TDDSD> component(std::uint32_t channels = 256,
                                         rv::TDDSDDebugOption option = 0) {
        auto d = std::make_unique<rv::TDDSD>();
        d->ChannelCount = channels;
        d->SetDebugOption(option);
        d->Loaded();
        return d;
    }

    // The debug file's bytes (CP932), empty when there is none.
    std::string debugFile() const {
        std::ifstream in(dir.path() / "ddsd.debug", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::string cp(const char* utf8) { return rv::utf8ToCp932(utf8); }

    // The scripted buffer behind a channel.
    rv::ds::ScriptedSound::Buffer& bufferOf(rv::TDDSDChannel* ch) {
        return script.buffer(script.idOf(ch->SoundBuffer.get()));
    }

    rv::ds::ScriptedSound script;
    TempDir dir;
};

}  // namespace rvtest
