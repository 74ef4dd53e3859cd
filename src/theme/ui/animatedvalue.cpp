/*
 * Moves a number to a target along an easing or spring curve, driven by two timers. animateTo()
 * goes through the optional delay to begin(), which notes the start and repeats step() until the
 * curve has settled; with motion reduced, land() takes the place of both. The curve is a pure
 * function of elapsed seconds, so a late frame skips ahead and does not stretch the animation.
 */
#include "animatedvalue.h"

#include "reducedmotion.h"

#include <core/clock.h>

#include <QEasingCurve>
#include <QPointF>
#include <QtMath>
#include <cmath>

namespace tolvu::theme::ui {

namespace {

constexpr qint64 kAnimationFrameMs = 16;

QEasingCurve bezierCurve(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

} // namespace

double AnimationCurve::settlingTime() const
{
    if (kind != Kind::spring)
        return duration;
    // An underdamped spring is within a thousandth of its target after about this long.
    const double omega = 2 * M_PI / duration;
    const double zeta = std::clamp(dampingFraction, 0.05, 1.0);
    // A response of 0.5 s with damping 0.5 gives omega 12.57 and 6.91 / 6.28, about 1.1 s. The
    // response itself is the lower bound.
    return std::max(duration, std::log(1000.0) / (zeta * omega));
}

double AnimationCurve::progressAt(double seconds) const
{
    if (seconds <= 0)
        return 0;
    // This also guards the division below: with a duration of 0 the settling time is 0, and any
    // positive time returns here.
    if (seconds >= settlingTime())
        return 1;
    const double t = seconds / duration;
    switch (kind) {
    case Kind::easeIn:
        return bezierCurve(0.42, 0, 1, 1).valueForProgress(t);
    case Kind::easeOut:
        return bezierCurve(0, 0, 0.58, 1).valueForProgress(t);
    case Kind::easeInOut:
        return bezierCurve(0.42, 0, 0.58, 1).valueForProgress(t);
    case Kind::spring: {
        const double omega = 2 * M_PI / duration;
        const double zeta = std::clamp(dampingFraction, 0.05, 1.0);
        // At critical damping the damped frequency is 0 and the general formula would divide by
        // it, so this case has its own closed form.
        if (zeta >= 1.0)
            return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * seconds)
                       * (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
    }
    }
    return 1;
}

AnimatedValue::AnimatedValue(QObject *owner, double initial, std::function<void()> changed)
    : m_value(initial), m_from(initial), m_to(initial), m_changed(std::move(changed)),
      m_delay(owner), m_frames(owner)
{
}

void AnimatedValue::animateTo(double target, const AnimationCurve &curve, qint64 delayMs,
                              std::function<void()> finished)
{
    // A new target drops whatever was waiting or running, and the earlier finished callback is
    // replaced without being called.
    m_delay.stop();
    m_frames.stop();
    m_to = target;
    m_curve = curve;
    m_finished = std::move(finished);
    // With motion reduced the value lands when it would have set off, without the frames between.
    const bool reduced = reducesMotion();
    if (delayMs > 0)
        m_delay.start(delayMs, [this, reduced] { reduced ? land() : begin(); });
    else if (reduced)
        land();
    else
        begin();
}

void AnimatedValue::land()
{
    m_value = m_from = m_to;
    if (m_changed)
        m_changed();
    // The callback is moved out before it runs, so it can start another animation with its own
    // finished callback and is not called twice.
    if (m_finished)
        std::exchange(m_finished, {})();
}

void AnimatedValue::set(double value)
{
    m_delay.stop();
    m_frames.stop();
    m_finished = {};
    m_value = m_from = m_to = value;
    if (m_changed)
        m_changed();
}

void AnimatedValue::begin()
{
    // Starts from the value as it stands now, after any delay, so a move that interrupts another
    // one does not jump.
    m_from = m_value;
    m_start = core::Clock::currentTime();
    m_frames.startRepeating(kAnimationFrameMs, [this] { step(); });
}

void AnimatedValue::step()
{
    const double seconds = m_start.msecsTo(core::Clock::currentTime()) / 1000.0;
    const bool done = seconds >= m_curve.settlingTime();
    m_value = done ? m_to : m_from + (m_to - m_from) * m_curve.progressAt(seconds);
    // Stopping comes before the callbacks; afterwards it would also stop an animation that
    // finished has just started.
    if (done)
        m_frames.stop();
    if (m_changed)
        m_changed();
    if (done && m_finished)
        std::exchange(m_finished, {})();
}

} // namespace tolvu::theme::ui
