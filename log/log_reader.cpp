#include "log/log_reader.h"

#include "core/text.h"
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

// "dd.mm.yyyy  hh:mm:ss", the stamp behind the start and end prefixes.
bool isStamp(std::string_view text) {
    DateTime stamp;
    return text.size() == 20 && text.substr(10, 2) == kLogStampSeparator &&
           parseDate(text.substr(0, 10), stamp) && parseTime(text.substr(12), stamp);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) that holds at
// least one byte above 127: such a line is no Windows-1252 text that anyone wrote.
bool isUtf8WithHighBytes(std::string_view text) {
    bool high = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        high = true;
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char top = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            top = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            top = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? top : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return high;
}

} // namespace

class LogStreamReader::Lines {
public:
    // Every line's text arrives here in the file's own encoding; the rest of the reader sees
    // Windows-1252, as the main program writes it.
    void rawLine(std::string_view text, std::size_t number) {
        if (number == 1 && text.starts_with(kByteOrderMark)) {
            text.remove_prefix(kByteOrderMark.size());
            m_bom = true;
        }
        if (m_bom || isUtf8WithHighBytes(text)) {
            m_utf8Lines += m_bom ? 0 : 1;
            const std::string converted = utf8ToCp1252(text);
            line(converted, number);
            return;
        }
        for (const char c : text) {
            if (static_cast<unsigned char>(c) > 127) {
                m_cp1252Lines += 1;
                break;
            }
        }
        line(text, number);
    }

    void tooLong(std::size_t number) { skip(number, LogLineFault::TooLong); }

    void line(std::string_view text, std::size_t number) {
        if (text.starts_with(kLogStartPrefix)) {
            if (!isStamp(text.substr(kLogStartPrefix.size()))) {
                skip(number, LogLineFault::BadStartLine);
                return;
            }
            LogSession session;
            session.startLine = number;
            session.startStamp = text.substr(kLogStartPrefix.size());
            m_contents.sessions.push_back(std::move(session));
            m_structure = true;
            m_afterEnd = false;
            return;
        }
        if (text.starts_with(kLogEndPrefix)) {
            if (!isStamp(text.substr(kLogEndPrefix.size()))) {
                skip(number, LogLineFault::BadEndLine);
                return;
            }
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
            LogContents none;
            none.status = LogReadStatus::NotALog;
            none.lineCount = lineCount;
            return none;
        }
        m_contents.encoding = m_bom                                   ? LogEncoding::Utf8Bom
                              : m_utf8Lines > 0 && m_cp1252Lines == 0 ? LogEncoding::Utf8
                                                                      : LogEncoding::Windows1252;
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
    // A file of nothing but broken lines costs no more than its first few hundred.
    void skip(std::size_t number, LogLineFault fault) {
        if (m_contents.skipped.size() < kListedSkippedLines) {
            m_contents.skipped.push_back({number, fault});
        } else {
            ++m_contents.unlistedSkipped;
        }
    }

    LogContents m_contents;
    bool m_structure = false;
    bool m_afterEnd = false;
    bool m_bom = false;
    std::size_t m_utf8Lines = 0;
    std::size_t m_cp1252Lines = 0;
};

LogStreamReader::LogStreamReader() : m_lines(std::make_unique<Lines>()) {}

LogStreamReader::~LogStreamReader() = default;

void LogStreamReader::feed(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find_first_of("\r\n", pos);
        const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
        if (stop > pos) {
            m_afterCr = false;
            if (m_tooLong) {
                // The rest of a line already counted as too long is passed over.
            } else if (m_line.size() + (stop - pos) <= kMaxLogLineBytes) {
                m_pending = true;
                m_line.append(bytes.substr(pos, stop - pos));
            } else {
                // Counted at once, not at its end: a line that never ends still shows, and
                // costs no memory while the rest of it is passed over.
                m_tooLong = true;
                m_pending = false;
                m_line.clear();
                m_lines->tooLong(++m_number);
            }
        }
        if (end == std::string_view::npos) {
            return;
        }
        // CR LF is one line end, split between pieces or not; CR alone and LF alone are one too.
        if (bytes[end] == '\n' && m_afterCr) {
            m_afterCr = false;
        } else {
            m_afterCr = bytes[end] == '\r';
            if (m_tooLong) {
                m_tooLong = false;
            } else {
                endLine();
            }
        }
        pos = end + 1;
    }
}

void LogStreamReader::endLine() {
    m_lines->rawLine(m_line, ++m_number);
    m_line.clear();
    m_pending = false;
}

const LogContents& LogStreamReader::sofar() {
    return m_lines->sofar(m_number);
}

LogContents LogStreamReader::finish() {
    if (m_pending) {
        endLine();
    }
    return m_lines->finish(m_number);
}

LogContents readLog(std::string_view bytes) {
    LogStreamReader reader;
    reader.feed(bytes);
    return reader.finish();
}

LogContents readLogFile(FileSystem& files, const std::filesystem::path& path,
                        const LogReadProgress& progress) {
    LogStreamReader reader;
    std::uint64_t read = 0;
    const ChunkRead outcome = files.readChunks(path, [&](std::string_view piece) {
        reader.feed(piece);
        read += piece.size();
        return !progress || progress(read);
    });
    if (outcome != ChunkRead::Done) {
        LogContents failed;
        failed.status =
            outcome == ChunkRead::Stopped ? LogReadStatus::Cancelled : LogReadStatus::Unreadable;
        return failed;
    }
    return reader.finish();
}

std::string_view logEncodingText(LogEncoding encoding) {
    switch (encoding) {
    case LogEncoding::Windows1252:
        return "Windows-1252";
    case LogEncoding::Utf8:
        return "UTF-8";
    case LogEncoding::Utf8Bom:
        return "UTF-8 mit BOM";
    }
    return "Windows-1252";
}

namespace {

// The start line with its date and time fits: a new session shows as other first bytes.
constexpr std::size_t kHeadBytes = 64;
// Bytes read in one go; a poll reads on until the end of the file.
constexpr std::size_t kFollowChunk = std::size_t{1} << 20;

} // namespace

// The follower reads with the one stream reader: it holds a half-written last line back until
// its line end comes, and bounds a line that never ends.
struct LogFollower::State {
    LogStreamReader reader;
    std::string head; // the first bytes of the file, as first read
    std::uint64_t offset = 0;
    char lastByte = 0;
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
    const std::size_t linesBefore = m_state->reader.linesRead();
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
        // A CR at the end of what is there yet may be the first half of a CR LF: it is read
        // again with what follows it, so the line is not taken as ended by a CR alone.
        const bool last = chunk->size() < kFollowChunk;
        const std::size_t take = last && chunk->back() == '\r' ? chunk->size() - 1 : chunk->size();
        if (take == 0) {
            break;
        }
        m_state->reader.feed(std::string_view(*chunk).substr(0, take));
        m_state->offset += take;
        m_state->lastByte = (*chunk)[take - 1];
        grew = true;
        if (last) {
            break;
        }
    }
    if (replaced) {
        return LogFollowEvent::Replaced;
    }
    return m_state->reader.linesRead() != linesBefore ? LogFollowEvent::Grew
                                                      : LogFollowEvent::Unchanged;
}

const LogContents& LogFollower::contents() const {
    return m_state->reader.sofar();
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
    case LogLineFault::BadStartLine:
        return "Startzeile ohne gültiges Datum und Uhrzeit";
    case LogLineFault::BadEndLine:
        return "Endzeile ohne gültiges Datum und Uhrzeit";
    case LogLineFault::TooLong:
        return "Zeile zu lang";
    }
    return "unbekannter Fehler";
}

} // namespace quendar
