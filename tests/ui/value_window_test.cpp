/*
 * Tests ValueWindow, the window named "Form3". Constructing it registers it as instance() and
 * leaves it hidden at 604×195, with labels found by object name and three progress bars found by a
 * 1-based index. showFigures copies each text and bar value from ValueFigures and keeps the
 * right-hand column ending at x 588 whatever the width of its text. showCaption with an empty
 * string keeps the default title. Keys pressed in the window go to the driving form, with the
 * window given as the sender.
 */
#include "simulator/ui/value_window.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/support/fake_driving_form.h"

namespace {

using rv::ValueWindow;

TEST(ValueWindow, CreatedHiddenWithItsRowsAndBars) {
    ValueWindow w;
    EXPECT_EQ(ValueWindow::instance(), &w);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.objectName(), "Form3");
    EXPECT_EQ(w.windowTitle(), "Value Display");
    EXPECT_EQ(w.size(), QSize(604, 195));
    const struct {
        const char* name;
        const char* text;
        // An empty rectangle means the label's geometry is not checked; only its text is compared.
        QRect at;  // an empty rectangle: not checked
    } rows[] = {
        {"Label10", "Speed", {}},
        {"Label1", "0 km/h", {144, 16, 84, 13}},
        {"Label15", "Accelaration", {}},
        {"Label22", "Wheel statement", {}},
        {"Label23", "Normal", {152, 79, 77, 13}},
        {"Label8", "0", {168, 128, 60, 13}},
        {"Label13", "ER Pressure", {}},
        {"Label30", "0", {528, 16, 60, 13}},
        {"Label21", "Brake               0               Power", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QLabel* l = w.label(r.name);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->text(), r.text);
        if (!r.at.isEmpty()) { EXPECT_EQ(l->geometry(), r.at); }
    }
    EXPECT_TRUE(w.label("Label1")->alignment() & Qt::AlignRight);
    // The test adds one because QRect::right() is x + width - 1, so an edge at 588 means the last
    // pixel is at 587.
    EXPECT_EQ(w.label("Label37")->geometry().right() + 1, 588);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(w.bar(n)->minimum(), -500000);
        EXPECT_EQ(w.bar(n)->maximum(), 500000);
        // The bars are 16 pixels apart: n = 1 sits at y 130, n = 2 at 146, and n = 3 at 162.
        EXPECT_EQ(w.bar(n)->geometry(), QRect(248, 114 + 16 * n, 265, 9));
    }
    EXPECT_EQ(w.bar(1)->value(), 0);
    // Bar 2 starts at its minimum of -500000, while bar 1 starts at 0.
    EXPECT_EQ(w.bar(2)->value(), -500000);
}

TEST(ValueWindow, ShowsFiguresAndKeepsTheLastColumnAtItsRightEdge) {
    ValueWindow w;
    rv::ValueFigures f;
    f.Label1 = "40.0 km/h";
    f.Label37 = "12345 m";
    f.Label33 = "7 m";
    f.ProgressBar1 = 20000;
    f.ProgressBar3 = -91919;
    w.showFigures(f);
    EXPECT_EQ(w.label("Label1")->text(), "40.0 km/h");
    EXPECT_EQ(w.label("Label37")->text(), "12345 m");
    EXPECT_EQ(w.label("Label37")->geometry().right() + 1, 588);
    EXPECT_EQ(w.label("Label33")->geometry().right() + 1, 588);
    // Label37 has the longer text and the same right edge, so it must widen towards the left
    // rather than grow past x 588.
    EXPECT_GT(w.label("Label37")->width(), w.label("Label33")->width());
    EXPECT_EQ(w.bar(1)->value(), 20000);
    EXPECT_EQ(w.bar(3)->value(), -91919);
    w.showCaption("");
    EXPECT_EQ(w.windowTitle(), "Value Display");
    w.showCaption("P5");
    EXPECT_EQ(w.windowTitle(), "P5");
}

TEST(ValueWindow, KeysGoToTheDrivingForm) {
    ValueWindow w;
    rvtest::FakeDrivingForm form;
    QTest::keyClick(&w, Qt::Key_F5);
    QTest::keyClick(&w, Qt::Key_Z);
    ASSERT_EQ(form.keys.size(), 2u);
    // F5 arrives as a key-down with no character, while Z produces both a key-down and the
    // character 'z'; this gives two key-downs and one character.
    EXPECT_EQ(form.keys[0].key, 0x74);  // F5: the driving form toggles the window
    EXPECT_EQ(form.keys[0].sender, &w);
    ASSERT_EQ(form.chars.size(), 1u);
    EXPECT_EQ(form.chars[0].key, 'z');
}

}  // namespace
