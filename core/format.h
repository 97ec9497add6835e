#pragma once
// Number and date texts shared by the status lines, the statistics and the log.

#include "platform/clock.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quendar {

/// How formatFixed writes a number.
struct FixedStyle {
    char point = '.';          ///< the decimal separator, whatever the process locale
    bool keepMinusZero = true; ///< false: a negative value that rounds to zero loses its "-"
};

/// The decimal comma of the log and of the German texts.
inline constexpr FixedStyle kDecimalComma{.point = ','};

/// Fixed-point text of `value` with `decimals` digits (at least 0) after the decimal separator,
/// as the C conversion "%.*f" writes it in the C locale (a single-precision value is written
/// as its exact widened value); "+Infinity", "-Infinity" for the infinities and "NaN" for any
/// not-a-number value.
[[nodiscard]] std::string formatFixed(double value, int decimals, FixedStyle style = {});

/// Decimal text of a signed integer: "-" for negatives, no plus sign, no leading zeros.
[[nodiscard]] std::string formatInteger(std::int64_t value);

/// Copies `mask`, replacing each of the tokens %yyyy %yy %mm %dd %hh %ii %ss (letters in any
/// case, "yyyy" tried before "yy") by that field of `date`; every field but the four-digit year
/// has two digits. A "%" that starts no token is copied unchanged.
[[nodiscard]] std::string formatDate(std::string_view mask, const DateTime& date);

} // namespace quendar
