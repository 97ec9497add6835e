#include "matching/decoder_values.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>

namespace quendar::matching {
namespace {

double trimFactor(const std::optional<int>& trim) {
    return !trim || *trim == 0 ? 1.0 : *trim / 128.0;
}

int topOf(int cv5) {
    return cv5 <= 1 ? 255 : cv5;
}

// Entry i (0-based) of the table; an all-zero table is the factory's straight line.
double tableEntry(const DecoderValues& values, int i) {
    const bool empty =
        std::all_of(values.table.begin(), values.table.end(), [](int entry) { return entry == 0; });
    if (empty) {
        return 255.0 * (i + 1) / kTableEntries;
    }
    return values.table[static_cast<std::size_t>(i)];
}

double threePointLevel(const DecoderValues& values, double x) {
    const double low = values.cv2;
    const double high = topOf(values.cv5);
    const double middle = values.cv6 == 0 ? (low + high) / 2.0 : values.cv6;
    if (x <= 0.5) {
        return low + (middle - low) * 2.0 * x;
    }
    return middle + (high - middle) * (2.0 * x - 1.0);
}

double tableLevel(const DecoderValues& values, double x) {
    const double position = x * (kTableEntries - 1);
    const int below = std::min(static_cast<int>(std::floor(position)), kTableEntries - 2);
    const double fraction = position - below;
    const double entry =
        tableEntry(values, below) * (1.0 - fraction) + tableEntry(values, below + 1) * fraction;
    if (values.family == DecoderFamily::Nmra) {
        return entry;
    }
    const double low = values.cv2;
    return low + (topOf(values.cv5) - low) * (entry - 1.0) / 254.0;
}

} // namespace

std::optional<DecoderFamily> parseDecoderFamily(std::string_view name) {
    if (name == "nmra") {
        return DecoderFamily::Nmra;
    }
    if (name == "scaled") {
        return DecoderFamily::Scaled;
    }
    return std::nullopt;
}

std::string_view familyName(DecoderFamily family) {
    return family == DecoderFamily::Nmra ? "nmra" : "scaled";
}

double driveLevel(const DecoderValues& values, int step, StepMode mode, Travel travel) {
    const int top = profiling::highestStep(mode);
    const double x = static_cast<double>(std::clamp(step, 1, top) - 1) / (top - 1);
    const double level = values.method == MatchMethod::ThreePoint ? threePointLevel(values, x)
                                                                  : tableLevel(values, x);
    const double trim = trimFactor(travel == Travel::Forward ? values.cv66 : values.cv95);
    return std::clamp(level * trim, 0.0, 255.0);
}

std::vector<CvWrite> cvWrites(const DecoderValues& values) {
    std::vector<CvWrite> writes;
    if (values.method == MatchMethod::ThreePoint) {
        writes = {{2, values.cv2}, {6, values.cv6}, {5, values.cv5}};
    } else {
        if (values.family == DecoderFamily::Scaled) {
            writes = {{2, values.cv2}, {5, values.cv5}};
        }
        for (int i = 0; i < kTableEntries; ++i) {
            writes.push_back({kFirstTableCv + i, values.table[static_cast<std::size_t>(i)]});
        }
    }
    if (values.cv66) {
        writes.push_back({66, *values.cv66});
    }
    if (values.cv95) {
        writes.push_back({95, *values.cv95});
    }
    if (values.cv29) {
        const int kept = *values.cv29 & 0xFF & ~kCv29TableBit;
        writes.push_back({29, values.method == MatchMethod::Table ? kept | kCv29TableBit : kept});
    }
    return writes;
}

std::string exportText(const std::vector<CvWrite>& writes) {
    std::string text;
    for (const CvWrite& write : writes) {
        text += formatInteger(write.cv) + " " + formatInteger(write.value) + "\r\n";
    }
    return text;
}

std::optional<std::string> tableRefusal(const std::optional<int>& cv29) {
    if (cv29) {
        return std::nullopt;
    }
    return "Die Geschwindigkeitstabelle braucht den ganzen Wert von CV 29; er ist nicht bekannt "
           "und wurde nicht angegeben. Geschrieben werden nur CV 2, 6 und 5.";
}

} // namespace quendar::matching
