#pragma once
// The seams through which the parts of the program talk to the window, the speed panel and the
// modal dialogs. The Qt classes implement them; tests implement them with small fakes.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quendar {

/// The four status lines of the main window.
enum class Line { Info, Measure, Statistics, Speed };

/// The four picture buttons, in creation (and focus) order.
enum class Button { Port, Log, Statistics, Cancel };

/// The direction of the running light, or Off.
enum class RunDirection { Off, LeftToRight, RightToLeft };

/// Writes the status lines. Texts are Windows-1252 bytes.
class StatusLines {
public:
    virtual ~StatusLines() = default;
    /// Replaces the whole text of `line`; an empty text empties it.
    virtual void setLineText(Line line, std::string_view text) = 0;
};

/// State and tooltips of the picture buttons.
class ButtonControls {
public:
    virtual ~ButtonControls() = default;
    /// True while a toggle button (Log, Statistics) is pressed in; always false for push buttons.
    [[nodiscard]] virtual bool isPressed(Button button) const = 0;
    /// Sets a toggle button back to released without producing a click.
    virtual void release(Button button) = 0;
    /// Replaces the button's tooltip (Windows-1252 bytes).
    virtual void setTooltip(Button button, std::string_view text) = 0;
};

/// Image numbers of the panel pictures, as the speed panel's digit fields take them.
enum DigitImage : int {
    kFirstDigitImage = 10, ///< 10 to 19 show the digits 0 to 9
    kUnitImage = 30,       ///< the unit field
    kDashImage = 31,       ///< a dash
    kBlankImage = 32,      ///< an empty digit field
    kUnitReadyImage = 33,  ///< the unit field while the device is ready
};

/// What the protocol, the port choice and the evaluation ask of the speed panel.
class PanelControl {
public:
    virtual ~PanelControl() = default;
    /// Three dashes, running light off; shown at the next panel tick.
    virtual void showDashes() = 0;
    /// Starts the running light in `direction` (LeftToRight or RightToLeft).
    virtual void startRunningLight(RunDirection direction) = 0;
    /// Stops the running light; the digit fields keep what they show.
    virtual void stopRunningLight() = 0;
    /// Switches the unit field between its ready and plain picture at once.
    virtual void setReady(bool ready) = 0;
    /// Sets the DigitImage numbers of the three digit fields; shown at the next panel tick.
    virtual void showDigitImages(int left, int middle, int right) = 0;
};

/// An answer an input dialog lists: picking its line puts `value` into the entry field.
struct InputChoice {
    std::string value; ///< Windows-1252
    std::string line;  ///< Windows-1252
};

/// What an input dialog shows besides its prompt and entry field.
struct InputHelp {
    std::string heading;              ///< above the list (Windows-1252); "" for none
    std::vector<InputChoice> choices; ///< listed under the heading, each pickable
    /// The line under the entry field for the text typed so far (Windows-1252); none when unset.
    std::function<std::string(std::string_view typed)> preview;

    /// The heading and the choices' lines, split by LF; "" when there are neither.
    [[nodiscard]] std::string text() const {
        std::string all = heading;
        for (const InputChoice& choice : choices) {
            all += (all.empty() ? "" : "\n") + choice.line;
        }
        return all;
    }
};

/// Modal dialogs. Each call returns only when the user has closed the dialog; while it is open no
/// timer tick of the program is processed. A request to close the program (a signal, the console
/// closing) ends the open dialog as cancelled and makes every later one return at once as
/// cancelled; `closeRequested` tells that apart from a user's cancel.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    /// True once a close request has ended, or would end, the dialogs. A caller that sees it after
    /// a dialog abandons what it was doing, leaving no effect of it; the close road follows.
    [[nodiscard]] virtual bool closeRequested() const { return false; }
    /// A message box with `caption`, `text` (Windows-1252) and one OK button.
    virtual void messageBox(std::string_view caption, std::string_view text) = 0;
    /// A one-line input dialog; returns the entered text (Windows-1252), or "" when left with
    /// Escape or closed. `help`'s heading and choices are shown under the prompt; picking a
    /// choice (click, or arrow keys) puts its value into the field, and its preview line follows
    /// the field as the text changes.
    virtual std::string inputText(std::string_view title, std::string_view prompt,
                                  std::string_view preset, const InputHelp& help = {}) = 0;
    /// A question with the buttons "Ja" and "Nein" (Windows-1252 caption and text, lines split
    /// by LF). "Nein" is the default, and the answer to Escape, closing the box and a close
    /// request; true only for "Ja".
    virtual bool askYesNo(std::string_view caption, std::string_view text) = 0;
    /// A save-file dialog with one filter ("Description (*.ext)"); returns the chosen full path
    /// in the platform's file-name encoding (UTF-8 outside Windows), or "" when cancelled. A name
    /// whose folder does not exist is refused, and the dialog stays open.
    virtual std::string saveFileName(std::string_view title, std::string_view filter) = 0;
};

} // namespace quendar
