// One status of the status settings: move arrows, colour dot, label, completed badge, edit and delete.
#pragma once

#include <model/statusdefinition.h>

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace tolvu::tasks {

class StatusRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusRow)

public:
    StatusRow(model::StatusDefinition *status, bool isFirst, bool isLast, QWidget *parent = nullptr);

    model::StatusDefinition *status() const { return m_status; }
    bool isFirst() const { return m_isFirst; }
    bool isLast() const { return m_isLast; }

    QToolButton *moveUpButton() const { return m_up; }
    QToolButton *moveDownButton() const { return m_down; }
    QToolButton *editButton() const { return m_edit; }
    QToolButton *deleteButton() const { return m_delete; }
    QLabel *labelView() const { return m_label; }
    // None unless the status counts as completed.
    QLabel *completedBadge() const { return m_badge; }
    // The drawn opacity of an arrow: 0.25 while disabled.
    static double arrowOpacity(const QToolButton *arrow);

signals:
    void moveUpRequested();
    void moveDownRequested();
    void editRequested();
    void deleteRequested();

private:
    QToolButton *arrowButton(const QString &symbol, bool disabled);
    QToolButton *plainButton(const QString &symbol, const QColor &tint, const QString &help);

    tolvu::model::ModelPointer<model::StatusDefinition> m_status;
    bool m_isFirst = false;
    bool m_isLast = false;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    QToolButton *m_edit = nullptr;
    QToolButton *m_delete = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_badge = nullptr;
};

} // namespace tolvu::tasks
