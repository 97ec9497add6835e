#pragma once
// A simulated locomotive: a DCC decoder with the CVs that shape its speed curve, and a motor
// that is not linear. What the decoder makes of a speed step follows the usual decoder rules;
// the motor turns the decoder's output into model millimetres per second.

#include "station/station_types.h"

#include <array>
#include <cstdint>

namespace quendar::layout {

/// The CVs the simulated decoder knows.
inline constexpr int kCvStartVoltage = 2;     ///< Vstart: output at the lowest step
inline constexpr int kCvAcceleration = 3;     ///< momentum up
inline constexpr int kCvDeceleration = 4;     ///< momentum down
inline constexpr int kCvTopVoltage = 5;       ///< Vhigh: output at the highest step
inline constexpr int kCvMidVoltage = 6;       ///< Vmid: output at the middle step
inline constexpr int kCvConfiguration = 29;   ///< bit 0 direction, bit 4 speed table
inline constexpr int kCvForwardTrim = 66;     ///< forward output times value / 128
inline constexpr int kCvSpeedTableFirst = 67; ///< 28 entries, CV 67 to 94
inline constexpr int kCvSpeedTableLast = 94;
inline constexpr int kCvReverseTrim = 95; ///< reverse output times value / 128

/// CV 29 bits.
inline constexpr std::uint8_t kConfigReverseDirection = 0x01;
inline constexpr std::uint8_t kConfigSpeedTable = 0x10;

/// Seconds per unit of CV 3 or 4 to go from stop to full output (the decoder standard's 0.896 s
/// per unit across all steps).
inline constexpr double kMomentumSecondsPerUnit = 0.896;

/// How a decoder reads its speed table (CV 29 bit 4).
enum class TableRule {
    Nmra,   ///< each entry is the output at its step, in 255ths
    Scaled, ///< the entries only shape the curve between CV 2 (entry 1) and CV 5 (entry 255):
            ///< an entry e gives CV 2 + (CV 5 - CV 2) * (e - 1) / 254, CV 5 of 0 or 1 being 255
};

/// A decoder. Its output is a share of full power, 0 to 1.
class SimulatedDecoder {
public:
    /// Which way the table is read; a decoder leaves the factory reading it the Nmra way.
    void setTableRule(TableRule rule) { m_tableRule = rule; }
    [[nodiscard]] TableRule tableRule() const { return m_tableRule; }

    /// Factory values: three-point curve from 0 to 255 through the middle, the table a straight
    /// line, no trims, CV 29 = 6 (28/128 steps, analogue on), momentum 3 both ways.
    SimulatedDecoder();

    /// CV 1 to 1024; only the CVs above change what the decoder does. Others are kept.
    void writeCv(int cv, std::uint8_t value);
    [[nodiscard]] std::uint8_t cv(int cv) const;

    /// The output a speed asks for once momentum is over (0 for stop and emergency stop), in the
    /// commanded direction's trim: three-point (Vstart, Vmid, Vhigh; Vmid 0 or 1 is halfway,
    /// Vhigh 0 or 1 is full) or, with CV 29 bit 4, the 28-entry table read by the decoder's
    /// TableRule; 128 steps fall between table entries and are interpolated.
    [[nodiscard]] double targetOutput(const LocoSpeed& speed) const;

    /// A new speed from the station. An emergency stop cuts the output at once.
    void command(const LocoSpeed& speed);
    /// The track lost its power: the output is gone at once; the last speed is kept, and
    /// resumed (with momentum) once power is back, as the station keeps repeating it.
    void setPowered(bool powered);
    /// Lets `seconds` pass: the output moves towards its target with the momentum of CV 3 (up)
    /// and CV 4 (down). A change of direction brakes to 0 first.
    void advance(double seconds);

    /// The output now, 0 to 1.
    [[nodiscard]] double output() const { return m_output; }
    /// The way the motor turns now: the commanded direction, reversed by CV 29 bit 0.
    [[nodiscard]] Direction motorDirection() const;
    /// The way the motor turns for a commanded direction (CV 29 bit 0 reverses it).
    [[nodiscard]] Direction motorDirectionFor(Direction commanded) const;
    /// The last speed commanded.
    [[nodiscard]] const LocoSpeed& commanded() const { return m_commanded; }

private:
    [[nodiscard]] double curveOutput(double position) const;

    std::array<std::uint8_t, 1025> m_cvs{}; // index = CV number
    LocoSpeed m_commanded;
    Direction m_running = Direction::Forward; // commanded direction the output belongs to
    double m_output = 0.0;
    bool m_powered = true;
    TableRule m_tableRule = TableRule::Nmra;
};

/// The motor and gearing: the speed a given output gives on the track.
struct MotorModel {
    double topMmPerS = 600.0;    ///< forward at full output
    double deadBand = 0.12;      ///< no movement at this output or below
    double exponent = 0.8;       ///< above the dead band the curve bends: speed ~ share^exponent
    double reverseFactor = 0.96; ///< reverse runs this much of forward

    /// Model mm/s at `output` (0 to 1) turning `direction`, never negative.
    [[nodiscard]] double speed(double output, Direction direction) const;
};

/// A locomotive on the track: its address, decoder and motor.
class SimulatedLoco {
public:
    SimulatedLoco(int address, MotorModel motor = {});

    [[nodiscard]] int address() const { return m_address; }
    [[nodiscard]] SimulatedDecoder& decoder() { return m_decoder; }
    [[nodiscard]] const SimulatedDecoder& decoder() const { return m_decoder; }
    [[nodiscard]] const MotorModel& motor() const { return m_motor; }

    /// Lets `seconds` pass (the decoder's momentum).
    void advance(double seconds) { m_decoder.advance(seconds); }
    /// Model mm/s now, positive when the motor turns forward.
    [[nodiscard]] double velocity() const;
    /// The true steady speed for a speed command, model mm/s, without noise or momentum: what
    /// a measurement should find.
    [[nodiscard]] double trueSpeed(const LocoSpeed& speed) const;

private:
    int m_address;
    SimulatedDecoder m_decoder;
    MotorModel m_motor;
};

} // namespace quendar::layout
