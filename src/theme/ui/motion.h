// One motion of a view: a Qt animation from 0 to 1 that paints the way to a state the data has already
// reached, or the final state at once when motion is reduced, the view is hidden or a motion is running.
#pragma once

#include "animatedvalue.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QVariantAnimation;
class QWidget;

namespace tolvu::theme::ui {

// The curve the desktop's widgets use when a view names none.
AnimationCurve defaultAnimationCurve();

class Motion final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Motion)

public:
    // `name` identifies the motion to tests; the motion lives and stops with `owner`.
    Motion(QWidget *owner, const QString &name);
    ~Motion() override;

    QString name() const { return m_name; }

    // `step` receives the progress (1 is the final state) and `finished` runs once at the end. Returns
    // false when the final state was applied at once: motion reduced, the owner not visible, or a motion
    // of this object still running (which first jumps to its own end).
    bool start(const AnimationCurve &curve, std::function<void(double)> step, std::function<void()> finished = {});
    // Jumps to the end of a running motion; nothing when none runs.
    void finish();

    bool isRunning() const;
    // Whether start() would animate now; a view asks before it takes a costly snapshot.
    bool willAnimate() const;
    // The progress now; 1 when no motion runs.
    double progress() const { return m_progress; }
    const AnimationCurve &curve() const { return m_curve; }
    QVariantAnimation *animation() const { return m_animation; }

private:
    void apply(double progress);
    void end();

    QPointer<QWidget> m_owner;
    QString m_name;
    AnimationCurve m_curve;
    QVariantAnimation *m_animation = nullptr;
    double m_progress = 1;
    std::function<void(double)> m_step;
    std::function<void()> m_finished;
};

// For tests: records every motion started while it lives and, when asked to, holds each one at its
// start so that a test moves it with QAbstractAnimation::setCurrentTime instead of waiting.
class MotionProbe final
{
public:
    struct Started
    {
        QString name;
        AnimationCurve curve;
        int durationMs = 0;
        QPointer<Motion> motion;
    };

    explicit MotionProbe(bool holdAnimations = true);
    ~MotionProbe();
    MotionProbe(const MotionProbe &) = delete;
    MotionProbe &operator=(const MotionProbe &) = delete;

    const QList<Started> &started() const { return m_started; }
    QStringList names() const;
    // The last motion started with that name; null when none was.
    Motion *last(const QString &name) const;
    void clear() { m_started.clear(); }

    // Called by Motion::start.
    static void record(Motion *motion, int durationMs);

private:
    MotionProbe *m_previous = nullptr;
    bool m_hold = true;
    QList<Started> m_started;
};

} // namespace tolvu::theme::ui
