/*
 * Tests the help window, which reads "operation.dat" from the working directory when it is
 * constructed. The first line of that file becomes the window title, and the rest of the lines
 * fill the read-only Memo1. A missing or unreadable file raises exactly one error box, and the
 * window then keeps the title "Help" and an empty memo. Keys typed into the memo are passed on to
 * whichever driving form is current. Each test writes the file into a temporary folder and
 * switches into that folder before it builds the window, because the file is read during
 * construction.
 */
#include "simulator/ui/help_window.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "simulator/ui/message_box.h"
#include "tests/support/fake_driving_form.h"
#include "tests/support/temp_dir.h"

namespace {

// Takes the message boxes of one test instead of showing them.
class CapturedBoxes {
public:
    // Swaps in a handler that records each box's kind and text in two parallel vectors, and keeps
    // the previous handler so the destructor can put it back; one instance must outlive every box
    // it is meant to catch.
    CapturedBoxes() {
        old_ = rv::setMessageBoxHandler(
            [this](QWidget*, rv::MessageKind kind, const QString& text) {
                kinds.push_back(kind);
                texts.push_back(text);
            });
    }
    ~CapturedBoxes() { rv::setMessageBoxHandler(old_); }
    std::vector<rv::MessageKind> kinds;
    std::vector<QString> texts;

private:
    rv::MessageBoxHandler old_;
};

using rvtest::FakeDrivingForm;

// Returns an empty string when RV_TEST_DATA is unset or the file does not open, because an
// unopened stream adds nothing to the buffer; callers assert that the result is not empty.
std::string fixture(const char* name) {
    const char* data = std::getenv("RV_TEST_DATA");
    if (!data) return {};
    std::ifstream in(std::string(data) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splitting an empty string would give one empty line, so an empty memo maps to an empty list
// instead; for example, "a\nb" gives ["a","b"] and "" gives [].
QStringList memoLines(const rv::HelpWindow& form) {
    const QString text = form.Memo1->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

TEST(HelpWindow, ShowsJapaneseHelpText) {
    rvtest::TempDir dir;
    const std::string bytes = fixture("ui/operation.dat");
    ASSERT_FALSE(bytes.empty());
    dir.write("operation.dat", bytes);
    // The order matters: the file must be written and the folder entered before the window is
    // built, since the window reads the file only once, in its constructor.
    rvtest::ScopedCwd cwd(dir.path());
    CapturedBoxes boxes;
    rv::HelpWindow form;
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("操作説明"));
    const QStringList lines = memoLines(form);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString::fromUtf8("運転台の操作:"));
    EXPECT_EQ(lines[1], QString::fromUtf8("  z 力行 / a ブレーキ"));

    form.show();
    EXPECT_EQ(form.size(), QSize(227, 331));
    EXPECT_EQ(form.Memo1->geometry(), QRect(0, 0, 225, 329));
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_TRUE(form.Memo1->verticalScrollBar()->isVisible());
    const QImage shot = form.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Text was drawn: the top of the memo is not one flat colour.
    const QRgb background = shot.pixel(shot.width() / 2, shot.height() - 10);
    bool drawn = false;
    for (int y = 0; y < 60 && !drawn; ++y)
        for (int x = 0; x < 180 && !drawn; ++x) drawn = shot.pixel(x, y) != background;
    EXPECT_TRUE(drawn);
}

TEST(HelpWindow, CaptionAndLines) {
    const struct {
        const char* name;
        std::string bytes;
        const char* caption;
        QStringList lines;
    } cases[] = {
        {"one line", "Only a caption\r\n", "Only a caption", {}},
        {"kept blanks and empty lines", "T\r\n  a  \r\n\r\nb", "T", {"  a  ", "", "b"}},
        {"byte 26 ends the text", "T\r\na\r\n\x1A" "b\r\n", "T", {"a"}},
        {"empty file", "", "", {}},
        {"LF line ends", "T\n  a\n\nb\n", "T", {"  a", "", "b"}},
        {"UTF-8 with the mark, LF line ends", "\xEF\xBB\xBF操作説明\n運転台\n", "操作説明", {"運転台"}},
        {"UTF-8 with the mark, CR LF line ends", "\xEF\xBB\xBF操作説明\r\n運転台\r\n", "操作説明", {"運転台"}},
    };
    // The cases show that CR LF and LF both split lines, that a leading UTF-8 mark is dropped, and
    // that byte 26 cuts off the rest. For example, "T\r\na\r\n\x1A" "b" gives the title "T" and
    // the lines ["a"].
    for (const auto& c : cases) {
        rvtest::TempDir dir;
        dir.write("operation.dat", c.bytes);
        rvtest::ScopedCwd cwd(dir.path());
        rv::HelpWindow form;
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(memoLines(form), c.lines) << c.name;
    }
}

TEST(HelpWindow, MissingHelpFileShowsTheErrorAndGoesOn) {
    const struct {
        const char* what;
        bool folder;  // a folder named "operation.dat", which root cannot read either
        const char* text;
    } cases[] = {
        {"no file", false, "File not found: operation.dat"},
        {"a folder in its place", true, "File access denied (is a folder): operation.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rvtest::TempDir dir;
        // Writing a file inside "operation.dat" creates a folder with that name, so the window
        // meets a folder where it expects the file.
        if (c.folder) dir.write("operation.dat/inside", "x");
        rvtest::ScopedCwd cwd(dir.path());
        CapturedBoxes boxes;
        rv::HelpWindow form;
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.kinds[0], rv::MessageKind::Error);
        EXPECT_EQ(boxes.texts[0], QString::fromUtf8(c.text));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Help"));
        EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    }
}

TEST(HelpWindow, KeysGoToTheCurrentDrivingForm) {
    rvtest::TempDir dir;
    dir.write("operation.dat", "Help\r\n");
    rvtest::ScopedCwd cwd(dir.path());
    rv::HelpWindow form;
    // No driving form yet: keys go nowhere, and nothing breaks.
    QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::NoModifier);

    // Creating the fake makes it the current driving form; only the key clicks made after this
    // point reach it.
    FakeDrivingForm driving;
    QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::NoModifier);
    QTest::keyClick(form.Memo1, Qt::Key_Return);
    QTest::keyClick(form.Memo1, Qt::Key_F1, Qt::ShiftModifier);
    QTest::keyClick(form.Memo1, Qt::Key_ScrollLock);
    QTest::keyClick(form.Memo1, Qt::Key_Slash, Qt::NoModifier);
    // Shift+F1 yields two key-downs: the Shift key itself (0x10) and then F1 (0x70), both carrying
    // kShift. ScrollLock produces a key-down but no character.
    const struct { rv::VirtualKey key; rv::ShiftState shift; } keys[] = {
        {0x5A, 0}, {0x0D, 0}, {0x10, rv::kShift}, {0x70, rv::kShift}, {0x91, 0}, {0xBF, 0},
    };
    ASSERT_EQ(driving.keys.size(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(driving.keys[i].key, keys[i].key) << i;
        EXPECT_EQ(driving.keys[i].shift, keys[i].shift) << i;
        EXPECT_EQ(driving.keys[i].sender, &form) << i;
    }
    std::string typed;
    for (const auto& c : driving.chars) {
        typed += c.key;
        EXPECT_EQ(c.sender, &form);
    }
    // Only Z, Return and Slash produce characters, so the typed text is "z", "\r" and "/" in that
    // order.
    EXPECT_EQ(typed, "z\r/");

    // Once the driving form is gone, keys again go nowhere.
    rv::clearCurrentDrivingForm(&driving);
    QTest::keyClick(form.Memo1, Qt::Key_A);
    EXPECT_EQ(driving.keys.size(), std::size(keys));
}

}  // namespace
