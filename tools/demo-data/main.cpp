// demo-data --out DIR [--profile full|small]: writes a complete demo data set.
#include "tools/demo-data/generator.h"

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::string out, profile = "full";
    // Each option takes the next argument as its value. Any other argument, or an option given as
    // the last argument, prints the usage and exits with 2. A repeated option keeps the last
    // value.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--profile" && i + 1 < argc)
            profile = argv[++i];
        else {
            std::fprintf(stderr, "usage: demo-data --out DIR [--profile full|small]\n");
            return 2;
        }
    }
    // --out is required, and the profile must be exactly "full" or "small".
    if (out.empty() || (profile != "full" && profile != "small")) {
        std::fprintf(stderr, "usage: demo-data --out DIR [--profile full|small]\n");
        return 2;
    }
    // The pictures are drawn with Qt's painter and fonts; no window is needed.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Must exist before generate draws through Qt and must live until it returns.
    QGuiApplication app(argc, argv);
    rv::demo::Options opt;
    opt.out = out;
    opt.size = profile == "small" ? rv::demo::Size::Small : rv::demo::Size::Full;
    // Two to four threads. hardware_concurrency returns 0 when unknown, which still gives 2.
    opt.threads = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
    const auto t0 = std::chrono::steady_clock::now();
    // Prints the seconds since this point and flushes, so progress shows at once even when output
    // is piped.
    opt.progress = [t0](const std::string& s) {
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("demo-data: %5.1f s  %s\n", t, s.c_str());
        std::fflush(stdout);
    };
    // Exit codes: 0 on success, 1 when generation throws, 2 for a usage error.
    try {
        rv::demo::Summary s = rv::demo::generate(opt);
        // MB here means 10^6 bytes.
        std::printf("demo-data: wrote %d files (%.1f MB) into %s in %.1f s\n", s.files, double(s.bytes) / 1e6,
                    out.c_str(), s.seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo-data: %s\n", e.what());
        return 1;
    }
    return 0;
}
