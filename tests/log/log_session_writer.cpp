// Writes one fixed logging session through the real log code into
// <folder>/Jürgen/Meßfahrt.log, so that the files written on Linux and on Windows can be compared
// byte for byte with tests/log/session.log.
//   log_session_writer <folder>

#include "fakes/log_on_disk.h"
#include "platform/clock.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// UTF-8, as the save dialog hands paths over.
const std::string kFolderName = "J\xC3\xBCrgen";
const std::string kLogName = "Me\xC3\x9F"
                             "fahrt";

std::filesystem::path fromUtf8(const std::string& utf8) {
    return {std::u8string(utf8.begin(), utf8.end())};
}

} // namespace

int main(int argc, char** argv) {
    using namespace quendar;
    if (argc != 2) {
        std::fprintf(stderr, "usage: log_session_writer <folder>\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/" + kFolderName;
    std::error_code error;
    std::filesystem::remove_all(fromUtf8(folder), error);
    std::filesystem::create_directories(fromUtf8(folder), error);
    if (error) {
        std::fprintf(stderr, "cannot create %s\n", folder.c_str());
        return 1;
    }

    test::LogOnDisk disk;
    MeasurementLog& log = disk.log;
    test::FixedClock& clock = disk.clock;
    if (!disk.switchOn(folder + "/" + kLogName)) { // the log adds ".log"
        std::fprintf(stderr, "the log did not open\n");
        return 1;
    }
    clock.time = {2013, 5, 3, 9, 7, 31};
    log.writeDataLine({"1:87",
                       "Messung mit \xDC"
                       "berh\xF6hung nach NEM 661",
                       500, 1800.0f, 66.9f});
    clock.time = {2013, 5, 3, 9, 8, 2};
    log.writeDataLine({"1:22,5", "Messung Originalgeschwindigkeit", 5, 0.5f, 0.0f});
    clock.time = {2013, 12, 31, 23, 59, 59};
    log.writeDataLine({"1:160", "Messung Originalgeschwindigkeit", 1234, 12345.6f, 999.9f});
    clock.time = {2014, 1, 1, 0, 0, 0};
    log.stopLogging();
    return 0;
}
