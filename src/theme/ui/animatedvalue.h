// A number moved towards a target over time by a curve, on the injected clock and scheduler, so tests
// step an animation instead of waiting for it. With motion reduced it lands on its target at once.
#pragma once

#include <core/scheduler.h>

#include <QDateTime>
#include <QObject>
#include <functional>

namespace tolvu::theme::ui {

struct AnimationCurve
{
    enum class Kind { easeIn, easeOut, easeInOut, spring };
    Kind kind = Kind::easeInOut;
    // Seconds: the duration, or a spring's response.
    double duration = 0.35;
    // Only for a spring.
    double dampingFraction = 1.0;

    static AnimationCurve easeIn(double seconds) { return {Kind::easeIn, seconds, 1.0}; }
    static AnimationCurve easeOut(double seconds) { return {Kind::easeOut, seconds, 1.0}; }
    static AnimationCurve easeInOut(double seconds) { return {Kind::easeInOut, seconds, 1.0}; }
    static AnimationCurve spring(double response, double dampingFraction)
    {
        return {Kind::spring, response, dampingFraction};
    }

    // Seconds until the value rests at its target.
    double settlingTime() const;
    // Progress from 0 to 1 (a spring may pass 1) at a time since the start, in seconds.
    double progressAt(double seconds) const;
};

class AnimatedValue final
{
public:
    // changed runs after every step of the value; finished once the value rests at a new target.
    AnimatedValue(QObject *owner, double initial, std::function<void()> changed = {});
    AnimatedValue(const AnimatedValue &) = delete;
    AnimatedValue &operator=(const AnimatedValue &) = delete;

    double value() const { return m_value; }
    double target() const { return m_to; }
    bool isAnimating() const { return m_frames.isActive() || m_delay.isActive(); }

    // Moves from the present value to the target after the delay.
    void animateTo(double target, const AnimationCurve &curve, qint64 delayMs = 0,
                   std::function<void()> finished = {});
    // Jumps to the value and stops any animation.
    void set(double value);

private:
    void begin();
    void step();
    void land();

    double m_value = 0;
    double m_from = 0;
    double m_to = 0;
    AnimationCurve m_curve;
    QDateTime m_start;
    std::function<void()> m_changed;
    std::function<void()> m_finished;
    core::Timer m_delay;
    core::Timer m_frames;
};

} // namespace tolvu::theme::ui
