#pragma once
// The demo data a benchmark runs on: the folder RV_DEMO_DATA names (for
// example build/demo, the full set scripts/run makes), or else a small set
// generated once into a scratch folder.
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tools/demo-data/generator.h"

namespace rvbench {

inline const std::filesystem::path& demoData() {
    static rvtest::TempDir dir;
    static const std::filesystem::path root = [] {
        if (const char* given = std::getenv("RV_DEMO_DATA")) return std::filesystem::absolute(given);
        rv::demo::Options o;
        o.out = dir.path() / "demo";
        o.size = rv::demo::Size::Small;
        o.threads = 4;
        rv::demo::generate(o);
        return o.out;
    }();
    return root;
}

// The main of a benchmark program that drives the demo data: the pictures of a
// drive need a Qt application, offscreen unless the caller names a platform.
inline int runDriveBenchmarks(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace rvbench
