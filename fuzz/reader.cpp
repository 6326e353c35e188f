// Arbitrary bytes as a keyed data file and as numbers: the reader either
// stores values or raises its file error, never anything else.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/quiet_log.h"
#include "simulator/core/CommonUtil.h"
#include "simulator/core/files/keyed_file.h"
#include "simulator/core/files/number_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The results are discarded; these parsers only have to run on arbitrary bytes.
    rv::parseInteger(bytes);
    rv::parseReal(bytes);
    rv::parseFixed(bytes);
    // size % 7 - 1 ranges from -1 to 5, so a negative field index is exercised too.
    rv::GetField(bytes, static_cast<std::int32_t>(size % 7) - 1);

    std::array<std::string, 8> texts{};
    std::array<std::int32_t, 8> ints{};
    rv::KeyedFileFormat format{rv::DataFileKind::Route, "other", {
        {"[I]", std::nullopt, [&](rv::KeyedReader& r) { ints[0] = r.nextInt(); }},
        {"[R]", std::string("g"), [&](rv::KeyedReader& r) { r.nextReal(); r.nextFixed(); }},
        {"[T]", std::nullopt, [&](rv::KeyedReader& r) {
             r.readList([&](std::size_t i) { texts[i] = r.line(); }, texts.size());
         }},
        {"[F]", std::nullopt, [&](rv::KeyedReader& r) {
             r.readList([&](std::size_t i) {
                 // A missing or non-integer field stores 0 instead of failing the read.
                 ints[i] = rv::parseInteger(rv::GetField(r.line(), 2)).value_or(0);
                 r.nextText();
             }, ints.size());
         }},
    }};
    // Only DataFileError is caught; any other exception escapes the target, and the fuzzer counts
    // that as a failure.
    try {
        rv::readKeyedBytes(bytes, format);
    } catch (const rv::DataFileError&) {
    }
    return 0;
}
