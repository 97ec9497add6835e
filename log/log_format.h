#pragma once
// The texts of the measurement log: file name rule, start, header, data and end lines. Each line
// is Windows-1252 bytes and ends with CR LF.

#include "core/measurement.h"
#include "platform/clock.h"

#include <array>
#include <string>
#include <string_view>

namespace quendar {

/// The 40-byte prefix of the start line; the date and time follow it.
inline constexpr std::string_view kLogStartPrefix = "Tavrilo Start der Messwert-Speicherung: ";
/// The 40-byte prefix of the end line; the date and time follow it.
inline constexpr std::string_view kLogEndPrefix = "Tavrilo Ende der Messwert-Speicherung:  ";
/// The separator between date and time in the start and end lines.
inline constexpr std::string_view kLogStampSeparator = "  ";
/// Every line of the log ends with these two bytes.
inline constexpr std::string_view kLogLineEnd = "\r\n";
/// The separator between the fields of the header and data lines.
inline constexpr char kLogFieldSeparator = '\t';
/// The date mask of the start, end and data lines (as formatDate reads it): dd.mm.yyyy.
inline constexpr std::string_view kLogDateMask = "%dd.%mm.%yyyy";
/// The time mask of the start, end and data lines: hh:ii:ss.
inline constexpr std::string_view kLogTimeMask = "%hh:%ii:%ss";
/// The seven column titles of the header line, in order (Windows-1252).
inline constexpr std::array<std::string_view, 7> kLogColumnTitles = {"Datum",
                                                                     "Zeit",
                                                                     "Ma\xDF"
                                                                     "stab",
                                                                     "Messmethode",
                                                                     "Messstrecke in cm",
                                                                     "Messzeit in ms",
                                                                     "Geschwindigkeit in Km/h"};

/// The date of `stamp` as "dd.mm.yyyy" and its time as "hh:mm:ss", as the log writes them.
[[nodiscard]] std::string logDateText(const DateTime& stamp);
[[nodiscard]] std::string logTimeText(const DateTime& stamp);

/// `path` with ".log" appended unless the last path component (behind the last "\" or "/")
/// already ends in the extension "log", compared byte by byte (so "a.LOG" becomes "a.LOG.log").
[[nodiscard]] std::string withLogExtension(std::string_view path);

/// "Tavrilo Start der Messwert-Speicherung: " + date + "  " + time + CR LF.
[[nodiscard]] std::string logStartLine(const DateTime& now);

/// The seven column titles joined by TAB, CR LF (87 bytes + CR LF).
[[nodiscard]] std::string logHeaderLine();

/// "Tavrilo Ende der Messwert-Speicherung:  " + date + "  " + time + CR LF.
[[nodiscard]] std::string logEndLine(const DateTime& now);

/// Date, time, labels and the three numbers (one decimal, decimal comma) joined by TAB, CR LF.
/// The distance is written in cm: its mm / 10 rounded to single precision; time and speed are
/// written as their single-precision values.
[[nodiscard]] std::string logDataLine(const DateTime& now, const Measurement& measurement);

} // namespace quendar
