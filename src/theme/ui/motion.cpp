/*
 * Runs a view's step callback from progress 0 to 1 on a reusable Qt animation, or calls it once
 * with 1 when no animation is to run. Each path that completes a motion goes through apply(1) and
 * then end(), so the view reaches its final state before the finished callback runs. Probes form a
 * chain through g_probe, and start() reports each animated motion to the innermost one.
 */
#include "motion.h"

#include "reducedmotion.h"

#include <QEasingCurve>
#include <QPointF>
#include <QVariantAnimation>
#include <QWidget>
#include <cmath>

namespace tolvu::theme::ui {

namespace {

MotionProbe *g_probe = nullptr;

QEasingCurve easingFor(const AnimationCurve &curve)
{
    QEasingCurve easing(QEasingCurve::BezierSpline);
    switch (curve.kind) {
    case AnimationCurve::Kind::easeIn:
        easing.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
        return easing;
    case AnimationCurve::Kind::easeOut:
        easing.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return easing;
    case AnimationCurve::Kind::easeInOut:
        easing.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return easing;
    case AnimationCurve::Kind::spring:
        // The spring's own shape is applied to the linear time in apply().
        return QEasingCurve(QEasingCurve::Linear);
    }
    return QEasingCurve(QEasingCurve::Linear);
}

} // namespace

AnimationCurve defaultAnimationCurve()
{
    return AnimationCurve::easeInOut(0.35);
}

Motion::Motion(QWidget *owner, const QString &name) : QObject(owner), m_owner(owner), m_name(name) {}

Motion::~Motion()
{
    // stop() emits no finished(), so destroying a running motion does not run its finished
    // callback.
    if (m_animation)
        m_animation->stop();
}

bool Motion::isRunning() const
{
    return m_animation && m_animation->state() != QAbstractAnimation::Stopped;
}

bool Motion::willAnimate() const
{
    return !isRunning() && !reducesMotion() && m_owner && m_owner->isVisible();
}

bool Motion::start(const AnimationCurve &curve, std::function<void(double)> step, std::function<void()> finished)
{
    // Noted before finish() clears it: the old motion ends with its own callbacks, and the new one
    // then goes straight to its final state instead of animating.
    const bool interrupting = isRunning();
    if (interrupting)
        finish();
    m_curve = curve;
    m_step = std::move(step);
    m_finished = std::move(finished);
    // Seconds to whole milliseconds; a settling time of 0.0004 s rounds to 0 and takes the
    // immediate path below.
    const int durationMs = int(std::lround(curve.settlingTime() * 1000));
    if (interrupting || reducesMotion() || !m_owner || !m_owner->isVisible() || durationMs <= 0) {
        apply(1);
        end();
        return false;
    }
    // Made on the first animated start and kept, so the connections are made once; duration and
    // easing are set anew for each start.
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { apply(value.toDouble()); });
        connect(m_animation, &QAbstractAnimation::finished, this, [this] {
            apply(1);
            end();
        });
    }
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(easingFor(curve));
    m_progress = 0;
    // Puts the view at the start of the way before the clock runs.
    apply(0);
    m_animation->start();
    // Must follow start(): a probe that holds animations pauses this one, and Qt does not pause a
    // stopped animation.
    MotionProbe::record(this, durationMs);
    return true;
}

void Motion::finish()
{
    if (!isRunning())
        return;
    // Stopping emits no finished(); the end is applied here.
    m_animation->stop();
    apply(1);
    end();
}

void Motion::apply(double progress)
{
    // For a spring the incoming value is the share of time elapsed: 0.5 with a settling time of
    // 0.8 s asks the curve for its progress at 0.4 s. Exactly 1 skips the curve, so the motion
    // ends on the final state.
    if (m_curve.kind == AnimationCurve::Kind::spring && progress < 1)
        progress = m_curve.progressAt(progress * m_curve.settlingTime());
    m_progress = progress;
    if (m_step)
        m_step(progress);
}

void Motion::end()
{
    m_progress = 1;
    m_step = {};
    // The member is emptied before the call, so a callback that starts this motion again can store
    // a new one without it being cleared afterwards.
    if (m_finished)
        std::exchange(m_finished, {})();
}

// Probes nest and must be destroyed in reverse order; while an inner one lives, the outer one
// records nothing.
MotionProbe::MotionProbe(bool holdAnimations) : m_previous(g_probe), m_hold(holdAnimations)
{
    g_probe = this;
}

MotionProbe::~MotionProbe()
{
    g_probe = m_previous;
}

QStringList MotionProbe::names() const
{
    QStringList names;
    for (const Started &started : m_started)
        names.append(started.name);
    return names;
}

Motion *MotionProbe::last(const QString &name) const
{
    // Searches from the newest entry back; the result is also null when that motion has since been
    // destroyed.
    for (auto it = m_started.crbegin(); it != m_started.crend(); ++it) {
        if (it->name == name)
            return it->motion;
    }
    return nullptr;
}

void MotionProbe::record(Motion *motion, int durationMs)
{
    if (!g_probe)
        return;
    g_probe->m_started.append({motion->name(), motion->curve(), durationMs, motion});
    // A paused animation still counts as running in isRunning(), so starting a held motion again
    // jumps it to its end.
    if (g_probe->m_hold && motion->animation())
        motion->animation()->pause();
}

} // namespace tolvu::theme::ui
