// The colour swatches and the two sheets of the status settings: edit a status, add one.
#pragma once

#include <model/statusdefinition.h>
#include <model/taskstore.h>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvu::tasks {

// One round swatch per entry of StatusDefinition::availableColors(), in an adaptive grid; a click
// selects the entry's name.
class StatusColorPicker final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusColorPicker)

public:
    explicit StatusColorPicker(QWidget *parent = nullptr);

    QString selectedColor() const { return m_selectedColor; }
    void setSelectedColor(const QString &name);
    // Where a swatch's 32-point ring sits; empty for an index out of range.
    QRect swatchRect(int index) const;
    // The width of the ring drawn around a swatch: 2 for the selected name, else 0.
    int ringWidth(const QString &name) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void selectedColorChanged(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int columnsFor(int width) const;

    QString m_selectedColor = QStringLiteral("gray");
};

// The layout both sheets share: header with title and "Cancel", label, colour and completed flag,
// footer with the confirming button (disabled while the trimmed label is empty or another
// workspace-less status already has it).
class StatusSheet : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusSheet)

public:
    QLineEdit *labelField() const { return m_labelField; }
    StatusColorPicker *colorPicker() const { return m_colorPicker; }
    QCheckBox *completedToggle() const { return m_completedToggle; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    QLabel *duplicateHint() const { return m_duplicateHint; }

    // The label with spaces and tabs removed from both ends (line breaks stay).
    QString trimmedLabel() const;
    QString selectedColor() const;
    bool isCompleted() const;
    bool canConfirm() const;

protected:
    StatusSheet(model::TaskStore *taskStore, const QString &title, const QString &confirmText,
                const model::StatusDefinition *edited, QWidget *parent);
    // Writes through the store; the sheet closes afterwards whatever the store's save did.
    virtual void commit() = 0;

    model::TaskStore *taskStore() const { return m_taskStore; }

private:
    bool labelTakenByAnother(const QString &label) const;
    void updateConfirm();
    void confirm();

    QPointer<model::TaskStore> m_taskStore;
    const model::StatusDefinition *m_edited = nullptr;
    QLineEdit *m_labelField = nullptr;
    StatusColorPicker *m_colorPicker = nullptr;
    QCheckBox *m_completedToggle = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QLabel *m_duplicateHint = nullptr;
};

class StatusEditSheet final : public StatusSheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusEditSheet)

public:
    StatusEditSheet(model::TaskStore *taskStore, model::StatusDefinition *status, QWidget *parent = nullptr);
    model::StatusDefinition *status() const { return m_status; }

protected:
    void commit() override;

private:
    tolvu::model::ModelPointer<model::StatusDefinition> m_status;
};

class StatusAddSheet final : public StatusSheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusAddSheet)

public:
    explicit StatusAddSheet(model::TaskStore *taskStore, QWidget *parent = nullptr);

protected:
    void commit() override;
};

} // namespace tolvu::tasks
