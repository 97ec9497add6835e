#include "log_check.h"

#include "log/log_format.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace quendar::soak {
namespace {

// Date and time columns of a data line: "dd.mm.yyyy\thh:mm:ss.mmm\t" and then five more columns.
bool hasDataLineShape(const std::string& line, std::size_t (&tabs)[6]) {
    std::size_t from = 0;
    bool shape = true;
    for (std::size_t& tab : tabs) {
        tab = line.find('\t', from);
        shape = shape && tab != std::string::npos;
        from = tab + 1;
    }
    return shape && line.find('\t', from) == std::string::npos && tabs[0] == 10 && tabs[1] == 19 &&
           line[2] == '.' && line[5] == '.' && line[13] == ':' && line[16] == ':' &&
           line.find('\n') == std::string::npos && line.find('\r') == std::string::npos;
}

} // namespace

LogCheck checkLog(const std::filesystem::path& path, std::istream& expected) {
    LogCheck result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.problem = "log file cannot be read";
        return result;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            result.problem = "last line does not end with CR LF";
            return result;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    const std::string_view startPrefix = kLogStartPrefix;
    const std::string_view endPrefix = kLogEndPrefix;
    if (lines.size() < 3 || !lines.front().starts_with(startPrefix)) {
        result.problem = "no start line";
        return result;
    }
    if (!lines.back().starts_with(endPrefix) || lines.back().size() != endPrefix.size() + 20) {
        result.problem = "no end line";
        return result;
    }
    std::string wanted;
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        ++result.dataLines;
        std::size_t tabs[6];
        if (!hasDataLineShape(line, tabs)) {
            if (result.problem.empty()) {
                result.problem = "malformed data line " + std::to_string(i + 1);
            }
            continue;
        }
        if (!std::getline(expected, wanted)) {
            if (result.problem.empty()) {
                result.problem =
                    "more data lines than expected, from line " + std::to_string(i + 1);
            }
            continue;
        }
        if (line.substr(tabs[1] + 1) == wanted) {
            ++result.matching;
        } else if (result.problem.empty()) {
            result.problem = "line " + std::to_string(i + 1) + " is \"" + line.substr(tabs[1] + 1) +
                             "\", expected \"" + wanted + "\"";
        }
    }
    if (result.problem.empty() && std::getline(expected, wanted)) {
        result.problem = "fewer data lines than expected";
    }
    return result;
}

} // namespace quendar::soak
