// Layout arithmetic: the positions of every control at creation and at two inner widths.

#include "display/layout.h"

#include <gtest/gtest.h>

namespace quendar {
namespace {

TEST(LayoutTest, InitialWidthEndsExactlyAtInitialHeight) {
    const Layout l = computeLayout(385);
    // At inner width 385 a digit field is 98 wide, the panel 129 high and the unit field 88 wide,
    // and every frame below is placed from these three values.
    EXPECT_EQ(l.digitWidth, 98);
    EXPECT_EQ(l.panelHeight, 129);
    EXPECT_EQ(l.unitWidth, 88);
    // The fields sit side by side from x = 1 at y = 40: 1 + 98 = 99, 99 + 98 = 197, 197 + 98 =
    // 295, and the unit field ends at 295 + 88 = 383.
    EXPECT_EQ(l.digitFields[0], (Rect{1, 40, 98, 129}));
    EXPECT_EQ(l.digitFields[1], (Rect{99, 40, 98, 129}));
    EXPECT_EQ(l.digitFields[2], (Rect{197, 40, 98, 129}));
    EXPECT_EQ(l.unitField, (Rect{295, 40, 88, 129}));
    // The logo is two pixels narrower than the width, so at x = 1 it is centred: (385 − 383) / 2 =
    // 1.
    EXPECT_EQ(l.logo, (Rect{1, 4, 383, 32}));
    // Four 25-pixel buttons 35 apart span 130, so the group starts at (385 − 130) / 2 = 127.5,
    // rounded down to 127. Their row lies 46 below the panel's 129.
    EXPECT_EQ(l.buttons[0], (Rect{127, 175, 25, 25}));
    EXPECT_EQ(l.buttons[1], (Rect{162, 175, 25, 25}));
    EXPECT_EQ(l.buttons[2], (Rect{197, 175, 25, 25}));
    EXPECT_EQ(l.buttons[3], (Rect{232, 175, 25, 25}));
    // The first three lines follow 20 apart, 35 below the buttons. The last line is 25 high and
    // starts 30 below the third.
    EXPECT_EQ(l.lines[0], (Rect{1, 210, 383, 20}));
    EXPECT_EQ(l.lines[1], (Rect{1, 230, 383, 20}));
    EXPECT_EQ(l.lines[2], (Rect{1, 250, 383, 20}));
    EXPECT_EQ(l.lines[3], (Rect{1, 280, 383, 25}));
    // The bottom of the last line, 280 + 25, is the height that the test name ties to the initial
    // width.
    EXPECT_EQ(l.lines[3].y + l.lines[3].height, 305);
}

TEST(LayoutTest, Width800) {
    const Layout l = computeLayout(800);
    EXPECT_EQ(l.digitWidth, 205);
    EXPECT_EQ(l.panelHeight, 269);
    EXPECT_EQ(l.unitWidth, 184);
    EXPECT_EQ(l.digitFields[1].x, 206);
    EXPECT_EQ(l.digitFields[2].x, 411);
    EXPECT_EQ(l.unitField.x, 616);
    // (800 − 383) / 2 = 208.5 rounds down to 208, just as (800 − 130) / 2 = 335 places the first
    // button.
    EXPECT_EQ(l.logo.x, 208);
    EXPECT_EQ(l.buttons[0].x, 335);
    EXPECT_EQ(l.buttons[1].x, 370);
    EXPECT_EQ(l.buttons[2].x, 405);
    EXPECT_EQ(l.buttons[3].x, 440);
    // The button row again lies 46 below the panel: 269 + 46 = 315. The lines then follow at +35,
    // +20, +20 and +30.
    EXPECT_EQ(l.buttons[0].y, 315);
    EXPECT_EQ(l.lines[0].y, 350);
    EXPECT_EQ(l.lines[1].y, 370);
    EXPECT_EQ(l.lines[2].y, 390);
    EXPECT_EQ(l.lines[3].y, 420);
    EXPECT_EQ(l.lines[0].width, 798);
}

TEST(LayoutTest, CreationPlacesDifferOnlyWhereTheFirstRelayoutMovesThem) {
    const Layout created = creationLayout();
    // Before any relayout the four fields are 20 by 20 frames packed 20 apart at y = 40.
    EXPECT_EQ(created.digitFields[0], (Rect{0, 40, 20, 20}));
    EXPECT_EQ(created.digitFields[1], (Rect{20, 40, 20, 20}));
    EXPECT_EQ(created.digitFields[2], (Rect{40, 40, 20, 20}));
    EXPECT_EQ(created.unitField, (Rect{60, 40, 20, 20}));
    EXPECT_EQ(created.logo, (Rect{1, 4, 383, 32}));
    // Buttons are created two pixels left of where width 385 places them: 125 against 127.
    EXPECT_EQ(created.buttons[0], (Rect{125, 175, 25, 25}));
    EXPECT_EQ(created.buttons[1], (Rect{160, 175, 25, 25}));
    EXPECT_EQ(created.buttons[2], (Rect{195, 175, 25, 25}));
    EXPECT_EQ(created.buttons[3], (Rect{230, 175, 25, 25}));
    EXPECT_EQ(created.lines[0], (Rect{1, 210, 383, 20}));
    EXPECT_EQ(created.lines[3], (Rect{1, 280, 383, 25}));

    // At the initial width the first relayout leaves logo and lines where they are and moves
    // each button two pixels to the right.
    const Layout first = computeLayout(385);
    EXPECT_EQ(created.logo, first.logo);
    // Compares all four line frames at once through the array's equality.
    EXPECT_EQ(created.lines, first.lines);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(first.buttons[i].x - created.buttons[i].x, 2) << i;
        EXPECT_EQ(first.buttons[i].y, created.buttons[i].y) << i;
    }
}

} // namespace
} // namespace quendar
