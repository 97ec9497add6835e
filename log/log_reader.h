#pragma once
// Reads measurement logs back: the lines that log_format.h writes, with CR LF, LF or CR line
// ends, in Windows-1252 or (saved again by an editor) UTF-8, several logging periods in one file,
// and a last period without its end line. A line that does not parse is skipped and reported
// with its line number and the reason; it never yields a number other than the one written.
// Files are read in pieces: what reading costs grows with the measurements kept, not with the
// file.

#include "core/measurement.h"
#include "platform/clock.h"
#include "platform/file_system.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quendar {

/// One data line of a log: the measurement as written (texts are Windows-1252 bytes as in the
/// file, each number exactly the written value with its one decimal) and where it stands.
struct LogMeasurement : Measurement {
    std::size_t lineNumber = 0; ///< 1-based line of the file
    std::size_t session = 0;    ///< 0-based logging period the line belongs to
    DateTime stamp;             ///< date and time of the line
};

/// Why a line was skipped.
enum class LogLineFault : std::uint8_t {
    EmptyLine,      ///< nothing on the line
    FieldCount,     ///< not seven TAB-separated fields
    BadDate,        ///< field 1 is no valid dd.mm.yyyy date
    BadTime,        ///< field 2 is no valid hh:mm:ss time
    EmptyLabel,     ///< scale or method is empty
    BadNumber,      ///< a number field is not digits (no leading zero), a comma and one digit
    NumberTooLarge, ///< a number field has more integer digits than any measurement has
    NotFinite,      ///< a number field holds "NaN", "+Infinity" or "-Infinity"
    BadHeader,      ///< a header line with other column titles
    UnknownLine,    ///< neither start, header, data nor end line
    BadStartLine,   ///< the start prefix without a valid "dd.mm.yyyy  hh:mm:ss" behind it
    BadEndLine,     ///< the end prefix without a valid "dd.mm.yyyy  hh:mm:ss" behind it
    TooLong,        ///< longer than any line of a log (kMaxLogLineBytes)
};

/// The longest line the reader looks at; no line of a log comes near it, and a longer one is
/// skipped without being held in memory.
inline constexpr std::size_t kMaxLogLineBytes = 4096;

/// How many skipped lines are listed one by one; beyond these they are only counted.
inline constexpr std::size_t kListedSkippedLines = 300;

/// The character encoding a log was read in.
enum class LogEncoding : std::uint8_t {
    Windows1252, ///< as the main program writes it (also a log of ASCII bytes only)
    Utf8,        ///< valid UTF-8 holding bytes above 127, without byte-order mark
    Utf8Bom,     ///< UTF-8 starting with a byte-order mark
};

/// A line that was skipped, with its 1-based line number.
struct SkippedLogLine {
    std::size_t lineNumber = 0;
    LogLineFault fault = LogLineFault::UnknownLine;
    friend bool operator==(const SkippedLogLine&, const SkippedLogLine&) = default;
};

/// One logging period: from a start line (or the top of the file) to its end line, if any.
struct LogSession {
    std::size_t startLine = 0; ///< line of the start line; 0 if the period has none
    std::string startStamp;    ///< the date and time text of the start line, as written
    std::string endStamp;      ///< the date and time text of the end line, as written
    bool ended = false;        ///< false when the file stops before the end line
};

/// What reading a whole log gives.
enum class LogReadStatus : std::uint8_t {
    Ok,         ///< a log; measurements and skipped lines as read
    NotALog,    ///< neither a start line nor a header line: not a log at all
    Unreadable, ///< the file could not be opened or read
    Cancelled,  ///< reading was stopped before the end
};

/// Everything read from one log.
struct LogContents {
    LogReadStatus status = LogReadStatus::Ok;
    std::vector<LogSession> sessions;
    std::vector<LogMeasurement> measurements;
    std::vector<SkippedLogLine> skipped; ///< the first kListedSkippedLines skipped lines
    std::size_t lineCount = 0;       ///< lines in the file, a last line without line end included
    std::size_t unlistedSkipped = 0; ///< skipped lines beyond those listed
    LogEncoding encoding = LogEncoding::Windows1252; ///< how the texts were read

    /// Every skipped line, listed or not.
    [[nodiscard]] std::size_t skippedCount() const { return skipped.size() + unlistedSkipped; }
};

/// Reads a log piece by piece, as it comes: lines may be split anywhere between pieces.
class LogStreamReader {
public:
    LogStreamReader();
    ~LogStreamReader();
    LogStreamReader(const LogStreamReader&) = delete;
    LogStreamReader& operator=(const LogStreamReader&) = delete;

    /// Reads the next piece of the file.
    void feed(std::string_view bytes);
    /// Ends the file (a last line without line end counts) and gives what was read; the reader
    /// is spent afterwards.
    [[nodiscard]] LogContents finish();
    /// What the complete lines so far hold (a last line without its line end waits); status
    /// NotALog until a start or header line came. For a log that is still being written.
    [[nodiscard]] const LogContents& sofar();
    /// The complete lines read so far.
    [[nodiscard]] std::size_t linesRead() const { return m_number; }

private:
    class Lines;
    void endLine();

    std::unique_ptr<Lines> m_lines;
    std::string m_line;
    bool m_tooLong = false;
    bool m_afterCr = false;
    bool m_pending = false; ///< a line has begun and not ended
    std::size_t m_number = 0;
};

/// A read log with the name it is shown under (UTF-8, usually the file name).
struct NamedLog {
    std::string name;
    LogContents contents;
};

/// Reads a whole log held in memory. Lines end with CR LF, LF or CR. With `NotALog` the lists
/// are empty.
[[nodiscard]] LogContents readLog(std::string_view bytes);

/// Told the bytes read so far while a file is read; returns false to cancel.
using LogReadProgress = std::function<bool(std::uint64_t bytesRead)>;

/// Reads the log file at `path` through `files` in pieces; `Unreadable` if it cannot be opened
/// or read, or is no regular file (a pipe, a device), `Cancelled` when `progress` said so.
[[nodiscard]] LogContents readLogFile(FileSystem& files, const std::filesystem::path& path,
                                      const LogReadProgress& progress = {});

/// The German name of an encoding for the status bar: "Windows-1252", "UTF-8" or
/// "UTF-8 mit BOM".
[[nodiscard]] std::string_view logEncodingText(LogEncoding encoding);

/// What one look at a followed log found.
enum class LogFollowEvent : std::uint8_t {
    Unchanged, ///< nothing was added since the last look
    Grew,      ///< whole lines were added and read
    Replaced,  ///< a new file stands at the path (a new session): it was read from its start
    Missing,   ///< the file is gone or cannot be read; what was read before stays
};

/// Follows a log while it is being written: each poll reads only the bytes added since the last
/// one, so a look costs the same for an hour-long session as for a minute-long one. A last line
/// without its line end is held back until it is complete. A file that no longer starts with the
/// bytes first read, or that became shorter, was replaced and is read anew.
class LogFollower {
public:
    /// Follows the log at `path`, read through `files` (which must outlive the follower). Reads
    /// nothing until the first poll.
    LogFollower(FileSystem& files, std::filesystem::path path);
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

    /// Reads what was added since the last poll.
    LogFollowEvent poll();
    /// Everything read so far, complete lines only; `status` is NotALog until a start or header
    /// line was read.
    [[nodiscard]] const LogContents& contents() const;
    /// The bytes of the file taken in so far (a held-back last line included).
    [[nodiscard]] std::uint64_t bytesRead() const;

private:
    struct State;
    FileSystem& m_files;
    std::filesystem::path m_path;
    std::unique_ptr<State> m_state;
};

/// The German text of a fault for the list of skipped lines (UTF-8).
[[nodiscard]] std::string_view logLineFaultText(LogLineFault fault);

} // namespace quendar
