// A needle picture that the rotating image does not take stays blank on the
// panel; the log says which file and why, where it was silent before.
#include <gtest/gtest.h>

#include <QWidget>
#include <fstream>
#include <memory>

#include "simulator/ui/needle_view.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

namespace {

void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(NeedleView, ANeedleThatDoesNotTurnSaysSoInTheLog) {
    rvtest::TempDir dir;
    rv::test::BmpSpec plain;
    plain.width = 4;
    plain.height = 2;
    rv::test::BmpSpec masked = plain;  // what a paint program writes with an alpha channel
    masked.bits = 32;
    masked.biSize = 56;
    masked.biCompression = 3;
    masked.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    writeFile(dir.path() / "plain.bmp", rv::test::buildBmp(plain));
    writeFile(dir.path() / "masked.bmp", rv::test::buildBmp(masked));

    struct Case {
        const char* file;
        const char* says;  // nullptr: nothing logged
    } cases[] = {
        {"plain.bmp", nullptr},
        {"masked.bmp", "not drawn: the needle turns uncompressed BMPs"},
        {"missing.bmp", "not drawn"},
    };
    QWidget parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        rvtest::CapturedWarnings log;
        std::unique_ptr<QWidget> needle(rv::makeNeedle(&parent, dir.path() / c.file));
        ASSERT_NE(needle, nullptr);
        if (!c.says) {
            EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join("\n").toStdString();
            continue;
        }
        ASSERT_EQ(log.texts.size(), 1);
        EXPECT_TRUE(log.texts[0].contains(QString::fromStdString((dir.path() / c.file).string())));
        EXPECT_TRUE(log.texts[0].contains(c.says)) << log.texts[0].toStdString();
    }
}

}  // namespace
