/*
 * Checks the signal logic of the line. signalPicture turns a type and aspect code into a picture
 * index, and signalSet sorts pictures into colour sets. workOutBlocks sets each row's Aspect from
 * where the preceding train stands, and applyFixedAspects then overrides single rows. runSignals
 * draws the signal in view, clears it once the train has passed, and under protection type 2
 * lights a cab lamp and chimes instead. Each case builds a fresh fixture, because these calls
 * write into the route's signal table and the panel.
 */
#include "simulator/core/line/signals.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/line/line_fixture.h"

namespace {

using namespace rv;
using rvtest::LineFixture;

// Each row gives a type, an aspect code, the picture expected and that picture's set. Types
// outside 0 to 6 still map to pictures here (9 gives 19, -1 gives 17). An aspect that is already a
// picture index such as 12, or a negative one such as -2, passes through unchanged.
TEST(SignalPictures, PictureByTypeAndAspectAndTheSets) {
    struct Case {
        std::int32_t type, aspect, picture;
        SignalSet set;
    };
    const Case cases[] = {
        {0, 0, 0, SignalSet::Red},          {0, 2, 1, SignalSet::None},     {0, 4, 2, SignalSet::Green},
        {1, 1, 3, SignalSet::Red},          {1, 2, 4, SignalSet::Yellow},   {2, 0, 6, SignalSet::Red},
        {2, 3, 7, SignalSet::Yellow},       {2, 4, 8, SignalSet::Green},    {3, 0, 9, SignalSet::Red},
        {3, 2, 10, SignalSet::Yellow},      {3, 3, 11, SignalSet::YellowGreen}, {3, 4, 12, SignalSet::Green},
        {4, 1, 14, SignalSet::DoubleYellow}, {4, 3, 15, SignalSet::Yellow}, {4, 4, 16, SignalSet::Green},
        {5, 0, 17, SignalSet::Red},         {5, 1, 18, SignalSet::DoubleYellow}, {5, 3, 20, SignalSet::YellowGreen},
        {6, 4, 21, SignalSet::Green},       {9, 2, 19, SignalSet::Yellow},  {-1, 0, 17, SignalSet::Red},
        {3, 12, 12, SignalSet::Green},  // already a picture
        {3, -2, -2, SignalSet::None},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " aspect " << k.aspect);
        EXPECT_EQ(signalPicture(k.type, k.aspect), k.picture);
        EXPECT_EQ(signalSet(k.picture), k.set);
    }
    // signalSet classifies by picture index alone, so an index that no type and aspect produce
    // still gets a set. 22 lies past every listed picture and gives None.
    EXPECT_EQ(signalSet(5), SignalSet::Green) << "no row gives picture 5, it is still green";
    EXPECT_EQ(signalSet(22), SignalSet::None);
}

// A line of eight signals: type-0 repeaters between typed ones, one of type 6.
struct Blocks : LineFixture {
    // Signal i is in view over the 40 frames before its view end. The typed signals sit at odd
    // slots and at 6, with type-0 repeaters in between.
    Blocks() {
        const std::int32_t types[] = {0, 1, 0, 2, 0, 3, 6, 4};
        const std::int32_t ends[] = {50, 100, 150, 200, 250, 300, 400, 500};
        for (int i = 0; i < 8; ++i) signal(types[i], ends[i] - 40, ends[i]);
        // A stale row of an earlier route past the count.
        r->SignalTable[8].Type = 3;
        r->SignalTable[8].ViewEnd = 700;
        r->SignalTable[8].Aspect = 3;
    }
    // Reads only rows below SignalCount, so the stale row never enters the comparison.
    std::vector<std::int32_t> aspects() const {
        std::vector<std::int32_t> a;
        for (int i = 0; i < r->SignalCount; ++i) a.push_back(r->SignalTable[i].Aspect);
        return a;
    }
};

TEST(SignalBlocks, AspectsBehindThePrecedingTrain) {
    struct Case {
        const char* name;
        std::int32_t preceding;
        std::vector<std::int32_t> aspects;
    };
    // Worked case for 350: the train lies past view end 300 and up to 400, so row 5 (type 3, end
    // 300) goes red. The typed row before it, row 3, shows 2. Repeaters 4 and 2 copy the typed row
    // ahead of them (0 and 2). Row 1 is the third typed row and keeps 4, and rows 6 and 7 ahead of
    // the train stay 4.
    const Case cases[] = {
        {"no preceding train", 0, {4, 4, 4, 4, 4, 4, 4, 4}},
        {"in the first block: the walk back ends after row 0", 150, {0, 0, 4, 4, 4, 4, 4, 4}},
        {"repeaters copy the nearest typed signal ahead", 350, {4, 4, 2, 2, 0, 0, 4, 4}},
        {"a type-6 signal counts; the third typed signal keeps 4", 450, {4, 4, 4, 4, 2, 2, 0, 4}},
        {"just before a view end", 299, {2, 2, 0, 0, 4, 4, 4, 4}},
        {"on a view end the train still holds the block it leaves", 300, {2, 2, 0, 0, 4, 4, 4, 4}},
        {"just past a view end", 301, {4, 4, 2, 2, 0, 0, 4, 4}},
        {"on the next signal's view end", 400, {4, 4, 2, 2, 0, 0, 4, 4}},
        {"on the last signal's view end", 500, {4, 4, 4, 4, 2, 2, 0, 4}},
        {"beyond the last signal: its block runs to the end", 501, {4, 4, 4, 4, 4, 4, 2, 0}},
        {"far beyond, a stale row does not end the block", 900, {4, 4, 4, 4, 4, 4, 2, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh Blocks for each case, since workOutBlocks overwrites the Aspect fields it
        // computed.
        Blocks b;
        workOutBlocks(*b.r, k.preceding);
        EXPECT_EQ(b.aspects(), k.aspects);
        EXPECT_EQ(b.r->SignalTable[8].Aspect, 3) << "a row past the count is never touched";
    }
}

// Three typed signals with view ends 100, 200 and 300: a block runs from past
// one view end up to and including the next, so a preceding train standing on
// a view end never leaves both blocks free.
TEST(SignalBlocks, ATrainOnABlockBoundaryHoldsTheBlockItLeaves) {
    struct Case {
        std::int32_t preceding;
        std::vector<std::int32_t> aspects;
    };
    // Worked case for 201: the block (200, 300] belongs to the signal with view end 200, so row 1
    // is 0, row 0 behind it is 2 and row 2 ahead is 4. At 100 or below the train is in no block,
    // so all three stay 4.
    const Case cases[] = {
        {99, {4, 4, 4}},  {100, {4, 4, 4}}, {101, {0, 4, 4}}, {199, {0, 4, 4}}, {200, {0, 4, 4}},
        {201, {2, 0, 4}}, {300, {2, 0, 4}}, {301, {4, 2, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.preceding);
        LineFixture f;
        // Three type-1 signals, each in view for the 50 frames before its view end.
        for (std::int32_t end : {100, 200, 300}) f.signal(1, end - 50, end);
        workOutBlocks(*f.r, k.preceding);
        std::vector<std::int32_t> aspects;
        for (int i = 0; i < 3; ++i) aspects.push_back(f.r->SignalTable[i].Aspect);
        EXPECT_EQ(aspects, k.aspects);
    }
}

TEST(SignalBlocks, FixedAspectsOverrideOnlyTheirOwnRow) {
    struct Case {
        const char* name;
        std::int32_t kind, time, tick;
        std::int32_t row3;  // aspect of row 3 (typed, just behind the first yellow)
    };
    // Kind 1 holds FixedAspect only while Time is still ahead of the tick: 1001 against tick 1000
    // holds, while 1000 and 900 do not. Kind 2 always holds, and kind 0 never does. Otherwise row
    // 3 keeps the 2 that workOutBlocks gave it for a train at 350.
    const Case cases[] = {
        {"none", 0, 0, 1000, 2},
        {"until a time still ahead", 1, 1001, 1000, 1},
        {"until a time reached", 1, 1000, 1000, 2},
        {"until a time passed", 1, 900, 1000, 2},
        {"always", 2, 0, 1000, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Blocks b;
        b.r->SignalTable[3].FixedKind = k.kind;
        b.r->SignalTable[3].FixedAspect = 1;
        b.r->SignalTable[3].Time = k.time;
        workOutBlocks(*b.r, 350);
        // Runs after workOutBlocks so the fixed value replaces the block value. It changes row 3
        // only, so repeater row 2 keeps the 2 it copied earlier.
        applyFixedAspects(*b.r, k.tick);
        EXPECT_EQ(b.aspects(), (std::vector<std::int32_t>{4, 4, 2, k.row3, 0, 0, 4, 4}))
            << "the repeater behind keeps the block's value";
    }
}

TEST(SignalTunnels, SecondPanelStrictlyInsideATunnel) {
    struct Case {
        std::int32_t frame;
        bool shown;
    };
    // The panel is lit only strictly inside a tunnel: both the start and end frames count as
    // outside. The stale third row would cover every frame here, so each unlit case also shows
    // that TunnelCount is honoured.
    const Case cases[] = {{99, false}, {100, false}, {101, true}, {199, true}, {200, false},
                          {350, false}, {351, true}, {399, true}, {400, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frame);
        LineFixture f;
        f.r->TunnelTable[0] = {100, 200};
        f.r->TunnelTable[1] = {350, 400};
        f.r->TunnelCount = 2;
        f.r->TunnelTable[2] = {0, 1000};  // stale
        // Starting from the opposite of the expected state proves that showTunnelPanel both sets
        // and clears the lamp.
        f.panel.PanelLamps[LampPanel2].Visible = !k.shown;
        f.s.FramePos = k.frame;
        showTunnelPanel(f.c);
        EXPECT_EQ(f.lit(LampPanel2), k.shown);
    }
}

// At frame 160 both views overlap. Each in-view row's Aspect now holds its picture (type 2 gives
// 8, type 3 gives 12), and row 1 becomes the shown signal. Here row 1 gives number 101 and caption
// S1, where row 0 in LeavingTheView gives 100 and S0.
TEST(SignalsInView, PictureNameAndTheFieldOverwrittenInPlace) {
    LineFixture f;
    f.signal(2, 100, 200);
    const int home = f.signal(3, 150, 300);  // overlaps the first: the later row wins
    f.s.FramePos = 160;
    f.s.PrecedingFrame = 0;
    runSignals(f.c, f.d);
    EXPECT_EQ(f.r->SignalTable[0].Aspect, 8) << "in view as well: its field holds its picture";
    EXPECT_EQ(f.r->SignalTable[1].Aspect, 12);
    EXPECT_EQ(f.s.SignalShown, 12);
    EXPECT_EQ(f.s.SignalInView, home);
    EXPECT_EQ(f.s.SignalDrawn, 12);
    EXPECT_EQ(f.s.SignalNumber, 101);
    EXPECT_EQ(f.panel.SignalImage.PictureIndex, 12);
    EXPECT_EQ(f.panel.SignalLabel.Caption, "S1");
    EXPECT_TRUE(f.panel.SignalLabel.Visible);

    // Once only the later signal is in view, the next tick starts from aspect
    // codes again and the same picture is not redrawn.
    f.s.FramePos = 250;
    // Row 0 has left the view, so its Aspect returns to a block code (4) instead of staying a
    // picture.
    runSignals(f.c, f.d);
    const std::uint32_t revision = f.panel.SignalImage.Revision;
    // The same picture a second time must leave Revision unchanged, meaning nothing is redrawn.
    runSignals(f.c, f.d);
    EXPECT_EQ(f.r->SignalTable[0].Aspect, 4);
    EXPECT_EQ(f.r->SignalTable[1].Aspect, 12);
    EXPECT_EQ(f.panel.SignalImage.Revision, revision);

    // A station jump forces the redraw.
    f.s.SignalDrawn = kForceRedraw;
    // The index is cleared first, so seeing 12 again proves the redraw actually happened.
    f.panel.SignalImage.PictureIndex = -1;
    runSignals(f.c, f.d);
    EXPECT_EQ(f.panel.SignalImage.PictureIndex, 12);
}

// Type 6 at aspect 4 gives picture 21, which is recorded as shown and drawn, yet the image is
// cleared and the label stays hidden.
TEST(SignalsInView, ATypeSixSignalHasItsPictureIndexButNothingIsDrawn) {
    LineFixture f;
    f.signal(6, 100, 200);
    f.panel.SignalImage.PictureIndex = 9;  // an earlier signal's picture
    f.panel.SignalLabel.Visible = false;
    f.s.FramePos = 150;
    runSignals(f.c, f.d);
    EXPECT_EQ(f.s.SignalShown, 21);
    EXPECT_EQ(f.s.SignalDrawn, 21);
    EXPECT_EQ(f.panel.SignalImage.PictureIndex, -1) << "cleared";
    EXPECT_FALSE(f.panel.SignalLabel.Visible);
    EXPECT_EQ(f.panel.SignalLabel.Caption, "S0");
}

TEST(SignalsInView, LeavingTheView) {
    struct Case {
        std::int32_t frame;
        bool cleared;
    };
    // In view up to frame 199; the display clears 1 to 9 frames past the view end.
    const Case cases[] = {{200, false}, {201, true}, {209, true}, {210, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frame);
        LineFixture f;
        f.signal(3, 100, 200);
        f.s.FramePos = 199;
        runSignals(f.c, f.d);
        ASSERT_EQ(f.panel.SignalImage.PictureIndex, 12);
        // Set beforehand so the test can see that clearing the view resets it.
        f.s.AtsHandled = true;
        f.s.FramePos = k.frame;
        runSignals(f.c, f.d);
        // Frame 200 is still shown, frames 201 to 209 clear, and at 210 the clear is skipped, so
        // the old picture stays.
        EXPECT_EQ(f.panel.SignalImage.PictureIndex, k.cleared ? -1 : 12);
        EXPECT_EQ(f.panel.SignalLabel.Caption, k.cleared ? "" : "S0");
        EXPECT_EQ(f.s.SignalShown, k.cleared ? kNone : 12);
        EXPECT_EQ(f.s.SignalInView, k.cleared ? kNone : 0);
        EXPECT_EQ(f.s.SignalNumber, k.cleared ? kNone : 100);
        EXPECT_EQ(f.s.AtsHandled, !k.cleared);
    }
}

// With protection type 3 the picture is still worked out (SignalShown 12), but SignalDrawn stays
// kNone and neither the image nor the label is touched.
TEST(SignalsInView, AnyOtherProtectionTypeDrawsNothing) {
    LineFixture f;
    f.v->ATS_Type = 3;
    f.signal(3, 100, 200);
    f.s.FramePos = 150;
    runSignals(f.c, f.d);
    EXPECT_EQ(f.s.SignalShown, 12);
    EXPECT_EQ(f.s.SignalDrawn, kNone);
    EXPECT_EQ(f.panel.SignalImage.PictureIndex, -1);
    EXPECT_EQ(f.panel.SignalLabel.Caption, "");
}

class CabSignalLamps : public rvtest::LineSoundTest {};

TEST_F(CabSignalLamps, OneLampPerSetAndAChimeAtEachChange) {
    f.v->ATS_Type = 2;
    f.panel.SignalLabel.Visible = true;
    f.signal(4, 100, 200, 0, 180);
    f.s.FramePos = 150;
    runSignals(f.c, f.d);
    EXPECT_EQ(f.s.SignalShown, 16);
    EXPECT_TRUE(f.lit(LampG));
    EXPECT_FALSE(f.lit(LampR));
    EXPECT_FALSE(f.panel.SignalLabel.Visible);
    EXPECT_EQ(f.panel.SignalLabel.Caption, "S0");
    EXPECT_EQ(f.panel.SignalImage.PictureIndex, -1) << "the picture is never drawn";
    // starts(3) counts the chime. The first signal in view counts as a change and chimes once.
    EXPECT_EQ(starts(3), 1);

    runSignals(f.c, f.d);
    EXPECT_EQ(starts(3), 1) << "no change, no chime";

    struct Step {
        std::int32_t type, aspect;
        PanelLampSlot lamp;
    };
    // Each step forces a new aspect through FixedKind 2. For example, type 4 at aspect 1 gives
    // picture 14, set DoubleYellow, lamp YY. Every step changes the set, so each one chimes.
    const Step steps[] = {{4, 1, LampYY}, {4, 2, LampY}, {5, 3, LampYG}, {5, 0, LampR}, {4, 4, LampG}};
    int chimes = 1;
    for (const Step& k : steps) {
        SCOPED_TRACE(k.aspect);
        f.r->SignalTable[0].Type = k.type;
        f.r->SignalTable[0].FixedKind = 2;
        f.r->SignalTable[0].FixedAspect = k.aspect;
        runSignals(f.c, f.d);
        EXPECT_EQ(starts(3), ++chimes);
        // Exactly one lamp, the one for the current set, is lit.
        for (PanelLampSlot lamp : {LampG, LampYG, LampY, LampYY, LampR}) EXPECT_EQ(f.lit(lamp), lamp == k.lamp);
    }

    // Type 0 at aspect 1 shows picture 1, which lights no lamp.
    f.r->SignalTable[0].Type = 0;
    f.r->SignalTable[0].FixedAspect = 1;
    runSignals(f.c, f.d);
    EXPECT_EQ(f.s.SignalShown, 1);
    for (PanelLampSlot lamp : {LampG, LampYG, LampY, LampYY, LampR}) EXPECT_FALSE(f.lit(lamp));

    // Inside the speed-check window the signal is shown anew on every tick.
    f.r->SignalTable[0].Type = 4;
    f.s.FramePos = 185;
    const int before = starts(3);
    runSignals(f.c, f.d);
    runSignals(f.c, f.d);
    // Inside that window each call chimes, even though the picture is unchanged.
    EXPECT_EQ(starts(3), before + 2);
}

}  // namespace
