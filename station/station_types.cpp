#include "station/station_types.h"

namespace quendar {

int maxStep(StepMode mode) {
    switch (mode) {
    case StepMode::Steps14:
        return 14;
    case StepMode::Steps28:
        return 28;
    case StepMode::Steps128:
        break;
    }
    return 126;
}

int stepModeNumber(StepMode mode) {
    switch (mode) {
    case StepMode::Steps14:
        return 14;
    case StepMode::Steps28:
        return 28;
    case StepMode::Steps128:
        break;
    }
    return 128;
}

} // namespace quendar
