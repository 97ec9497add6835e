#include "log/log_reader.h"

#include "log/log_format.h"

#include <array>
#include <system_error>

namespace quendar {

namespace {

// More integer digits than this are no measurement; the limit also keeps every value exact.
constexpr std::size_t kMaxIntegerDigits = 9;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `pos`.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!isDigit(text[i])) {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// "dd.mm.yyyy", a real calendar date.
bool parseDate(std::string_view text, DateTime& stamp) {
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') {
        return false;
    }
    int day = 0;
    int month = 0;
    int year = 0;
    if (!readDigits(text, 0, 2, day) || !readDigits(text, 3, 2, month) ||
        !readDigits(text, 6, 4, year)) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        return false;
    }
    stamp.year = year;
    stamp.month = month;
    stamp.day = day;
    return true;
}

// "hh:mm:ss" on the 24-hour clock; a leap second is allowed, as the clock may give one.
bool parseTime(std::string_view text, DateTime& stamp) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') {
        return false;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!readDigits(text, 0, 2, hour) || !readDigits(text, 3, 2, minute) ||
        !readDigits(text, 6, 2, second)) {
        return false;
    }
    if (hour > 23 || minute > 59 || second > 60) {
        return false;
    }
    stamp.hour = hour;
    stamp.minute = minute;
    stamp.second = second;
    return true;
}

// Digits without a leading zero, a comma and exactly one digit: the only form the writer gives
// a finite number. The
// value is built from whole tenths, so it is the nearest double to the written decimal.
bool parseTenths(std::string_view text, std::int64_t& tenths, LogLineFault& fault) {
    if (text == "NaN" || text == "+Infinity" || text == "-Infinity") {
        fault = LogLineFault::NotFinite;
        return false;
    }
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos || comma == 0 || comma + 2 != text.size() ||
        !isDigit(text[comma + 1])) {
        fault = LogLineFault::BadNumber;
        return false;
    }
    tenths = 0;
    for (std::size_t i = 0; i < comma; ++i) {
        if (!isDigit(text[i])) {
            fault = LogLineFault::BadNumber;
            return false;
        }
    }
    // The writer never pads: "00,5" is no number it wrote.
    if (comma > 1 && text[0] == '0') {
        fault = LogLineFault::BadNumber;
        return false;
    }
    if (comma > kMaxIntegerDigits) {
        fault = LogLineFault::NumberTooLarge;
        return false;
    }
    for (std::size_t i = 0; i < comma; ++i) {
        tenths = tenths * 10 + (text[i] - '0');
    }
    tenths = tenths * 10 + (text[comma + 1] - '0');
    return true;
}

bool parseNumber(std::string_view text, double& value, LogLineFault& fault) {
    std::int64_t tenths = 0;
    if (!parseTenths(text, tenths, fault)) {
        return false;
    }
    value = static_cast<double>(tenths) / 10.0;
    return true;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find(kLogFieldSeparator, start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

bool isHeaderLike(const std::vector<std::string_view>& fields) {
    return !fields.empty() && fields.front() == kLogColumnTitles.front() &&
           (fields.size() < 2 || fields[1] == kLogColumnTitles[1]);
}

bool isHeader(const std::vector<std::string_view>& fields) {
    if (fields.size() != kLogColumnTitles.size()) {
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] != kLogColumnTitles[i]) {
            return false;
        }
    }
    return true;
}

// A data line, or the reason it is none.
bool parseDataLine(const std::vector<std::string_view>& fields, LogMeasurement& out,
                   LogLineFault& fault) {
    if (fields.size() != kLogColumnTitles.size()) {
        fault = LogLineFault::FieldCount;
        return false;
    }
    if (!parseDate(fields[0], out.stamp)) {
        fault = LogLineFault::BadDate;
        return false;
    }
    if (!parseTime(fields[1], out.stamp)) {
        fault = LogLineFault::BadTime;
        return false;
    }
    if (fields[2].empty() || fields[3].empty()) {
        fault = LogLineFault::EmptyLabel;
        return false;
    }
    // Tenths of a cm are whole mm.
    if (!parseTenths(fields[4], out.distanceMm, fault) ||
        !parseNumber(fields[5], out.timeMs, fault) ||
        !parseNumber(fields[6], out.speedKmh, fault)) {
        return false;
    }
    out.scale = fields[2];
    out.method = fields[3];
    return true;
}

class Reader {
public:
    void line(std::string_view text, std::size_t number) {
        if (text.starts_with(kLogStartPrefix)) {
            LogSession session;
            session.startLine = number;
            session.startStamp = text.substr(kLogStartPrefix.size());
            m_contents.sessions.push_back(std::move(session));
            m_structure = true;
            m_afterEnd = false;
            return;
        }
        if (text.starts_with(kLogEndPrefix)) {
            LogSession& session = currentSession();
            session.endStamp = text.substr(kLogEndPrefix.size());
            session.ended = true;
            m_afterEnd = true;
            m_structure = true;
            return;
        }
        if (text.empty()) {
            skip(number, LogLineFault::EmptyLine);
            return;
        }
        const std::vector<std::string_view> fields = splitFields(text);
        if (isHeader(fields)) {
            m_structure = true;
            return;
        }
        if (isHeaderLike(fields)) {
            skip(number, LogLineFault::BadHeader);
            return;
        }
        if (fields.size() == 1) {
            skip(number, LogLineFault::UnknownLine);
            return;
        }
        LogMeasurement measurement;
        LogLineFault fault = LogLineFault::UnknownLine;
        if (!parseDataLine(fields, measurement, fault)) {
            skip(number, fault);
            return;
        }
        measurement.lineNumber = number;
        measurement.session = sessionIndex();
        m_contents.measurements.push_back(std::move(measurement));
    }

    /// What was read so far; status NotALog until a start or header line came.
    const LogContents& sofar(std::size_t lineCount) {
        m_contents.lineCount = lineCount;
        m_contents.status = m_structure ? LogReadStatus::Ok : LogReadStatus::NotALog;
        return m_contents;
    }

    LogContents finish(std::size_t lineCount) {
        m_contents.lineCount = lineCount;
        if (!m_structure) {
            return LogContents{LogReadStatus::NotALog, {}, {}, {}, lineCount};
        }
        return std::move(m_contents);
    }

private:
    // Lines before the first start line, or after an end line without a new start line, form a
    // period of their own.
    LogSession& currentSession() {
        if (m_contents.sessions.empty() || m_afterEnd) {
            m_contents.sessions.emplace_back();
            m_afterEnd = false;
        }
        return m_contents.sessions.back();
    }
    std::size_t sessionIndex() {
        currentSession();
        return m_contents.sessions.size() - 1;
    }
    void skip(std::size_t number, LogLineFault fault) {
        m_contents.skipped.push_back({number, fault});
    }

    LogContents m_contents;
    bool m_structure = false;
    bool m_afterEnd = false;
};

} // namespace

LogContents readLog(std::string_view bytes) {
    Reader reader;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        std::string_view text = bytes.substr(start, end - start);
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
        reader.line(text, ++number);
        start = next;
    }
    return reader.finish(number);
}

LogContents readLogFile(FileSystem& files, const std::filesystem::path& path) {
    const std::optional<std::string> bytes = files.readFile(path, kLogReadLimit);
    if (!bytes) {
        return LogContents{LogReadStatus::Unreadable, {}, {}, {}, 0};
    }
    return readLog(*bytes);
}

namespace {

// The start line with its date and time fits: a new session shows as other first bytes.
constexpr std::size_t kHeadBytes = 64;
// Bytes read in one go; a poll reads on until the end of the file.
constexpr std::size_t kFollowChunk = std::size_t{1} << 20;
// A "line" longer than this is no line of a log: it is taken as it stands instead of growing
// the held-back text without end.
constexpr std::size_t kLongestLine = std::size_t{64} * 1024;

} // namespace

struct LogFollower::State {
    Reader reader;
    std::string head;    // the first bytes of the file, as first read
    std::string pending; // the last line so far, without its line end yet
    std::uint64_t offset = 0;
    std::size_t lines = 0;
    char lastByte = 0;

    void take(std::string_view bytes) {
        std::size_t start = 0;
        while (true) {
            const std::size_t end = bytes.find('\n', start);
            if (end == std::string_view::npos) {
                break;
            }
            std::string_view text = bytes.substr(start, end - start);
            if (!pending.empty()) {
                pending.append(text);
                text = pending;
            }
            if (text.ends_with('\r')) {
                text.remove_suffix(1);
            }
            reader.line(text, ++lines);
            pending.clear();
            start = end + 1;
        }
        pending.append(bytes.substr(start));
        if (pending.size() > kLongestLine) {
            reader.line(pending, ++lines);
            pending.clear();
        }
    }
};

LogFollower::LogFollower(FileSystem& files, std::filesystem::path path)
    : m_files(files), m_path(std::move(path)), m_state(std::make_unique<State>()) {}

LogFollower::~LogFollower() = default;

LogFollowEvent LogFollower::poll() {
    bool replaced = false;
    if (m_state->offset > 0) {
        const std::optional<std::string> head =
            m_files.readFileFrom(m_path, 0, m_state->head.size());
        if (!head) {
            return LogFollowEvent::Missing;
        }
        // The byte before the read position tells a file that shrank, even with the same head.
        const std::optional<std::string> last =
            m_files.readFileFrom(m_path, m_state->offset - 1, 1);
        if (!last) {
            return LogFollowEvent::Missing;
        }
        if (*head != m_state->head || last->size() != 1 || (*last)[0] != m_state->lastByte) {
            m_state = std::make_unique<State>();
            replaced = true;
        }
    }
    bool grew = false;
    const std::size_t linesBefore = m_state->lines;
    while (true) {
        const std::optional<std::string> chunk =
            m_files.readFileFrom(m_path, m_state->offset, kFollowChunk);
        if (!chunk) {
            if (replaced || grew) {
                break;
            }
            return LogFollowEvent::Missing;
        }
        if (chunk->empty()) {
            break;
        }
        if (m_state->head.size() < kHeadBytes) {
            m_state->head.append(
                std::string_view(*chunk).substr(0, kHeadBytes - m_state->head.size()));
        }
        m_state->take(*chunk);
        m_state->offset += chunk->size();
        m_state->lastByte = chunk->back();
        grew = true;
        if (chunk->size() < kFollowChunk) {
            break;
        }
    }
    if (replaced) {
        return LogFollowEvent::Replaced;
    }
    return m_state->lines != linesBefore ? LogFollowEvent::Grew : LogFollowEvent::Unchanged;
}

const LogContents& LogFollower::contents() const {
    return m_state->reader.sofar(m_state->lines);
}

std::uint64_t LogFollower::bytesRead() const {
    return m_state->offset;
}

std::string_view logLineFaultText(LogLineFault fault) {
    switch (fault) {
    case LogLineFault::EmptyLine:
        return "leere Zeile";
    case LogLineFault::FieldCount:
        return "nicht sieben durch TAB getrennte Felder";
    case LogLineFault::BadDate:
        return "kein gültiges Datum (TT.MM.JJJJ)";
    case LogLineFault::BadTime:
        return "keine gültige Uhrzeit (hh:mm:ss)";
    case LogLineFault::EmptyLabel:
        return "Maßstab oder Messmethode fehlt";
    case LogLineFault::BadNumber:
        return "keine Zahl mit Dezimalkomma und einer Nachkommastelle";
    case LogLineFault::NumberTooLarge:
        return "Zahl zu groß";
    case LogLineFault::NotFinite:
        return "keine endliche Zahl";
    case LogLineFault::BadHeader:
        return "Kopfzeile mit anderen Spaltentiteln";
    case LogLineFault::UnknownLine:
        return "keine Zeile einer Messwert-Speicherung";
    }
    return "unbekannter Fehler";
}

} // namespace quendar
