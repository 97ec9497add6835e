#include "profiling/report.h"

#include "core/format.h"
#include "profiling/command_line.h"

#include <array>

namespace quendar::profiling {
namespace {

std::string decimal(double value, int decimals) {
    return formatFixed(static_cast<float>(value), decimals);
}

std::string twoDigits(std::int64_t value) {
    return (value < 10 ? "0" : "") + formatInteger(value);
}

} // namespace

std::string csvText(const std::vector<StepResult>& results) {
    std::string text = std::string(kCsvHeader) + "\r\n";
    for (const StepResult& step : results) {
        if (step.status == StepStatus::Unfinished) {
            continue;
        }
        const bool ok = step.status == StepStatus::Ok;
        text += step.travel == Travel::Forward ? "forward," : "reverse,";
        text += formatInteger(step.step) + ",";
        if (ok) {
            text += decimal(step.mmPerS, 2) + "," + decimal(step.kmh, 2) + "," +
                    decimal(step.mph, 2) + "," + decimal(step.spreadPercent, 2) + ",";
        } else {
            text += ",,,,";
        }
        text += formatInteger(step.counted) + "," + formatInteger(step.rejected) + ",";
        text += ok ? "ok" : "stalled";
        text += "\r\n";
    }
    return text;
}

std::string verdictText(PassVerdict verdict) {
    switch (verdict) {
    case PassVerdict::Counted:
        return "gez\xE4hlt";
    case PassVerdict::Settling:
        return "in der Einschwingzeit";
    case PassVerdict::WrongDirection:
        return "falsche Richtung";
    case PassVerdict::Outlier:
        return "Ausrei\xDF"
               "er";
    case PassVerdict::Invalid:
        break;
    }
    return "ung\xFCltig";
}

std::string durationText(std::int64_t ms) {
    const std::int64_t seconds = ms < 0 ? 0 : ms / 1000;
    return formatInteger(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" +
           twoDigits(seconds % 60);
}

std::string progressLine(const StepResult& step, std::size_t stepNumber, std::size_t stepCount,
                         std::int64_t elapsedMs, std::optional<std::int64_t> remainingMs) {
    std::string line = step.travel == Travel::Forward ? "Vorw\xE4rts"
                                                      : "R\xFC"
                                                        "ckw\xE4rts";
    line += " Stufe " + formatInteger(step.step) + " (" +
            formatInteger(static_cast<std::int64_t>(stepNumber)) + "/" +
            formatInteger(static_cast<std::int64_t>(stepCount)) + "): ";
    if (step.status == StepStatus::Ok) {
        line += decimal(step.mmPerS, 1) + " mm/s, " + decimal(step.kmh, 1) + " km/h, " +
                decimal(step.mph, 1) + " mph, Streuung " + decimal(step.spreadPercent, 1) + " %, ";
    } else {
        line += "steht, ";
    }
    line +=
        formatInteger(step.counted) + " gez\xE4hlt, " + formatInteger(step.rejected) + " verworfen";
    constexpr std::array kReasons = {PassVerdict::WrongDirection, PassVerdict::Outlier,
                                     PassVerdict::Invalid};
    std::string reasons;
    for (const PassVerdict reason : kReasons) {
        int count = 0;
        for (const RecordedPass& pass : step.passes) {
            count += pass.verdict == reason ? 1 : 0;
        }
        if (count > 0) {
            reasons +=
                (reasons.empty() ? "" : ", ") + formatInteger(count) + " " + verdictText(reason);
        }
    }
    if (!reasons.empty()) {
        line += " (" + reasons + ")";
    }
    line += "; Laufzeit " + durationText(elapsedMs);
    if (remainingMs) {
        line += ", Rest etwa " + durationText(*remainingMs);
    }
    return line;
}

std::string progressLine(const ProfileRun& run, std::int64_t nowMs) {
    if (run.results().empty()) {
        return {};
    }
    const RunProgress progress = run.progress(nowMs);
    return progressLine(run.results().back(), run.results().size(), progress.stepCount,
                        progress.elapsedMs, progress.remainingMs);
}

int exitCode(const RunEnd& end) {
    return end.reason == EndReason::Completed ? kExitCompleted : kExitStopped;
}

} // namespace quendar::profiling
