#pragma once
// Where every control of the main window stands: at creation, and for a given inner width. Pure
// arithmetic, so the layout can be checked without a window; the window places its own controls
// from it and hands the speed panel the places of its fields.

#include <array>

namespace quendar {

/// A control's rectangle in the window's inner area, in pixels.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// The sizes and positions that follow from one inner width.
struct Layout {
    int innerWidth = 0;
    int digitWidth = 0;
    int panelHeight = 0;
    int unitWidth = 0;
    std::array<Rect, 3> digitFields{}; ///< left, middle, right
    Rect unitField{};
    Rect logo{};                   ///< width and height are the logo's own (383 × 32)
    std::array<Rect, 4> buttons{}; ///< port, log, statistics, cancel
    std::array<Rect, 4> lines{};   ///< info, measure, statistics, speed
};

/// Y of the speed panel's fields; never changes.
inline constexpr int kPanelTop = 40;

/// Inner width of the window at creation.
inline constexpr int kInitialInnerWidth = 385;

/// Computes the layout for `innerWidth`: the three panel sizes rounded to nearest (ties to even),
/// halvings by integer division.
[[nodiscard]] Layout computeLayout(int innerWidth);

/// Where the controls are created, before the first relayout places them: the panel's four
/// placeholder fields 20 × 20 at x = 0, 20, 40, 60; logo and status lines where the initial
/// width puts them; the buttons 35 pixels apart from x = 125 (two pixels left of their place
/// at that width). The panel sizes are 0: no picture is scaled yet.
[[nodiscard]] Layout creationLayout();

} // namespace quendar
