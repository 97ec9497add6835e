#pragma once
// The decoder values a speed matching writes, and this program's model of how a decoder turns a
// speed step into its internal speed value (0..255) from them.

#include "profiling/command_line.h"
#include "profiling/run_settings.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::matching {

using profiling::MatchMethod;
using profiling::StepMode;
using profiling::Travel;

/// The number of speed-table entries, CV 67 to CV 94.
inline constexpr int kTableEntries = 28;
inline constexpr int kFirstTableCv = 67;
/// CV 29's bit that makes the decoder use its speed table instead of CV 2, 6 and 5.
inline constexpr int kCv29TableBit = 0x10;

/// How a decoder reads its speed table.
///
/// - Nmra: each entry is the internal speed value of its step; CV 2 and CV 5 play no part, and
///   the matching leaves them alone.
/// - Scaled: the table only gives the curve's shape between CV 2 (at step 1) and CV 5 (at the top
///   step). The first entry is fixed at 1 and the last at 255; an entry e gives the internal value
///   CV 2 + (CV 5 - CV 2) * (e - 1) / 254.
enum class DecoderFamily { Nmra, Scaled };

/// Reads a family name as the command line and the library spell it: "nmra" or "scaled".
[[nodiscard]] std::optional<DecoderFamily> parseDecoderFamily(std::string_view name);

/// The name parseDecoderFamily reads.
[[nodiscard]] std::string_view familyName(DecoderFamily family);

/// The speed values of one decoder. Raw CV values as a decoder holds them: CV 5 of 0 or 1 means
/// 255, CV 6 of 0 means half way between CV 2 and CV 5, a trim of 0 means no trim (as 128). A
/// default object is a decoder as it leaves the factory: a straight line from 0 to 255.
struct DecoderValues {
    MatchMethod method = MatchMethod::ThreePoint; ///< the speed curve CV 29 bit 4 selects
    DecoderFamily family = DecoderFamily::Nmra;   ///< how the table is read
    int cv2 = 0;
    int cv6 = 0;
    int cv5 = 0;
    std::array<int, kTableEntries> table{}; ///< CV 67..94; all 0: a straight line
    std::optional<int> cv66;                ///< forward trim, n / 128; none: not written
    std::optional<int> cv95;                ///< reverse trim
    std::optional<int> cv29;                ///< the whole byte; none: not known, never written
    friend bool operator==(const DecoderValues&, const DecoderValues&) = default;
};

/// The internal speed value (0..255, not rounded) the decoder holding `values` runs with at
/// `step` (1 up to the mode's highest) in direction `travel`, trim included.
///
/// Three-point: step 1 gives CV 2, the top step CV 5, and the middle of the step range (half way
/// in steps, which need not be a step) CV 6, straight between them. Table: in 28 steps step n
/// reads entry n; in 128 steps the steps spread over the 28 entries and the value is interpolated
/// between the two entries on either side. The trim multiplies the result, capped at 255.
[[nodiscard]] double driveLevel(const DecoderValues& values, int step, StepMode mode,
                                Travel travel);

/// One CV to be written.
struct CvWrite {
    int cv = 0;
    int value = 0;
    friend bool operator==(const CvWrite&, const CvWrite&) = default;
};

/// The writes that put `values` on a decoder, in the order they go out: the curve's CVs (CV 2, 6,
/// 5 for three-point; for the table CV 2 and 5 if the family uses them, then CV 67..94), the
/// trims that are set, and CV 29 last, so the decoder switches curves only once the new curve is
/// in place. CV 29 is written only when known, with bit 4 set for the table and cleared for
/// three-point, every other bit as it was.
[[nodiscard]] std::vector<CvWrite> cvWrites(const DecoderValues& values);

/// The plain-text list of `writes` for programming with another tool: one "CV value" per line
/// (e.g. "2 7"), lines ending CR LF.
[[nodiscard]] std::string exportText(const std::vector<CvWrite>& writes);

/// Why the table cannot be chosen for a decoder whose CV 29 is `cv29`: the German sentence
/// (Windows-1252) when CV 29 is not known, none when the table may be offered.
[[nodiscard]] std::optional<std::string> tableRefusal(const std::optional<int>& cv29);

} // namespace quendar::matching
