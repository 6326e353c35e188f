// Reading a large keyed data file: 100,000 list rows of comma fields, cut
// with GetField and converted, plus a list of plain text rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "simulator/core/CommonUtil.h"
#include "simulator/core/files/keyed_file.h"
#include "simulator/core/files/number_syntax.h"

namespace {

// Entries per list; the vectors below are sized to it so readList's callback writes each index in
// place.
constexpr int kRows = 100000;

std::string bigFile() {
    // Every line ends in CR LF, and each list is followed by a line holding #.
    std::string f = "; generated\r\n[Power]\r\n5\r\n[Rows]\r\n";
    for (int i = 0; i < kRows; ++i)
        f += std::to_string(i * 30) + "," + std::to_string(i % 120) + ",1." +
             std::to_string(i % 10) + "\r\n";
    f += "#\r\n[Names]\r\n";
    for (int i = 0; i < kRows; ++i) f += "name " + std::to_string(i) + "\r\n";
    f += "#\r\n";
    return f;
}

struct Row {
    std::int32_t frame, speed;
    rv::Fixed grade;
};

void BM_ReadKeyedFile(benchmark::State& state) {
    // Built once, outside the timed loop, so only the parse is measured.
    const std::string bytes = bigFile();
    std::int32_t power = 0;
    std::vector<Row> rows(kRows);
    std::vector<std::string> names(kRows);
    rv::KeyedFileFormat format{rv::DataFileKind::Route, "other", {
        {"[Power]", std::nullopt, [&](rv::KeyedReader& r) { power = r.nextInt(); }},
        {"[Rows]", std::nullopt, [&](rv::KeyedReader& r) {
             r.readList([&](std::size_t i) {
                 const std::string& l = r.line();
                 auto field = [&](int n) { return rv::GetField(l, n); };
                 // A field that fails to parse is stored as -1, and reading goes on.
                 rows[i] = {rv::parseInteger(field(1)).value_or(-1),
                            rv::parseInteger(field(2)).value_or(-1),
                            rv::parseFixed(field(3)).value_or(-1)};
             }, rows.size());
         }},
        {"[Names]", std::nullopt, [&](rv::KeyedReader& r) {
             // Names keep each whole line; no fields are cut.
             r.readList([&](std::size_t i) { names[i] = r.line(); }, names.size());
         }},
    }};
    for (auto _ : state) {
        rv::readKeyedBytes(bytes, format);
        // Keeps the writes into rows from being dropped as unused.
        benchmark::DoNotOptimize(rows.data());
    }
    // Throughput is iterations times the file size in bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadKeyedFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
