// The column that chooses which tasks the tasks view shows: all tasks, the tasks of one document, or
// the standalone tasks. The host owns the chosen value; the panel shows it and writes it on a tap.
#pragma once

#include "filtercard.h"

#include <core/executor.h>
#include <core/onceperturn.h>
#include <model/storechange.h>
#include <model/taskstore.h>

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QStringList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;

namespace tolvu::model {
class Document;
class DocumentStore;
class ModelContext;
class ModelObject;
class TaskStore;
class TolvuTask;
} // namespace tolvu::model

namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::theme::ui {
class Motion;
}

namespace tolvu::tasks {

struct DocumentTaskCount
{
    model::Document *document = nullptr;
    int count = 0;
    QString title; // the document's display title when counted
};

// What the panel's cards count: every task, the tasks per listed document (open and completed
// alike), and the tasks without a source document. A task whose document is not listed counts in
// `allTasks` only.
struct DocumentFilterCounts
{
    int allTasks = 0;
    // By display title, locale-aware and case-insensitive; equal titles keep the order in which
    // their documents first occur among the tasks.
    QList<DocumentTaskCount> documentsWithTasks;
    int standaloneTasks = 0;
};

// The order of titles under the locale's collation, ignoring case, as ranks: titles that compare
// equal share one. Made for a list of titles at once; sorting by it keeps the order of equal ranks.
class TitleRanks
{
public:
    static TitleRanks of(const QStringList &titles, const QLocale &locale = QLocale());
    // Whether every pair's title has a rank.
    bool ranksAll(const QList<DocumentTaskCount> &pairs) const;
    // The rank of one title, -1 for a title not ranked; none is ranked while nothing is.
    int rankOf(const QString &title) const { return m_rank.value(title, -1); }
    // A stable sort of the pairs by their titles' ranks.
    void sort(QList<DocumentTaskCount> &pairs) const;

private:
    QHash<QString, int> m_rank;
};

// The counts with the documents in the order in which their first tasks come, not sorted.
DocumentFilterCounts unsortedDocumentFilterCounts(const model::TaskStore::DocumentTally &tally, int allTasks,
                                                  const QList<model::Document *> &documents);
DocumentFilterCounts documentFilterCounts(const QList<model::TolvuTask *> &tasks,
                                          const QList<model::Document *> &documents);
// The same from a tally of the tasks per document (`model::TaskStore::documentTally`) and their number.
DocumentFilterCounts documentFilterCounts(const model::TaskStore::DocumentTally &tally, int allTasks,
                                          const QList<model::Document *> &documents);

// The panel's rows: section headers and cards, in the order shown.
class TaskDocumentFilterModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDocumentFilterModel)

public:
    enum class RowKind { Header, Card };
    enum Role {
        KindRole = Qt::UserRole + 1,
        SubtitleRole,
        IconRole,
        CountRole,
        // The filter value the card writes: an invalid QVariant for "All Tasks", else a QUuid.
        FilterValueRole,
        IsSelectedRole,
    };

    struct Row
    {
        RowKind kind = RowKind::Card;
        QString title;
        std::optional<QString> subtitle;
        QString icon;
        int count = 0;
        std::optional<QUuid> filterValue;

        bool operator==(const Row &other) const;
    };

    explicit TaskDocumentFilterModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<Row> &rows() const { return m_rows; }
    // Rows of the same cards in the same order change in place; anything else resets the model.
    void setRows(const QList<Row> &rows);
    static QList<Row> rowsFor(const DocumentFilterCounts &counts);

    std::optional<QUuid> selectedDocumentId() const { return m_selected; }
    void setSelectedDocumentId(const std::optional<QUuid> &id);
    bool isSelected(const Row &row) const;
    // The card row that writes this value; -1 when there is none.
    int rowOfFilterValue(const std::optional<QUuid> &value) const;

private:
    QList<Row> m_rows;
    std::optional<QUuid> m_selected;
};

class FilterCardListView;

class TaskDocumentFilterPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDocumentFilterPanel)

public:
    // Null stores show no tasks; a null theme manager draws with the standard tokens.
    TaskDocumentFilterPanel(model::TaskStore *taskStore, model::DocumentStore *documentStore,
                            theme::ThemeManager *themeManager, QWidget *parent = nullptr);
    ~TaskDocumentFilterPanel() override;

    static const QUuid &standaloneFilterId();

    // The host's value; setting it draws the selection and emits nothing.
    std::optional<QUuid> selectedDocumentId() const { return m_model->selectedDocumentId(); }
    void setSelectedDocumentId(const std::optional<QUuid> &id);

    // A title above the cards, on the panel's background; none by default.
    void setTitle(const QString &title);
    QString title() const;

    TaskDocumentFilterModel *filterModel() const { return m_model; }
    QListView *listView() const;
    // The card of a row in viewport coordinates (the row without the gaps around it).
    QRect cardRect(int row) const;
    // Counts and lists afresh at once (normally once per event-loop turn after a change).
    void refresh();
    // Taps the card of a row, as a click on it does.
    void tapRow(int row);
    // From how many documents on their titles are put in order on a worker, the rows shown staying
    // until it answers (core::Executor in tests); fewer are ordered at once.
    void setRankOnWorkerFrom(int documents) { m_rankOnWorkerFrom = documents; }
    // Whether titles are being put in order on the worker.
    bool isRanking() const { return !m_rankingTitles.isEmpty(); }
    // From how many documents on a refresh after a change, or as the panel is shown, goes a slice of
    // the documents a turn, the rows shown staying until the last (shown after a change while hidden:
    // the cards of all and of the standalone tasks meanwhile); fewer are listed at once. The documents
    // a turn takes (0: as many as a share of the turn's time allows).
    void setSlicedFrom(int documents) { m_slicedFrom = documents; }
    void setRefreshSlice(int documents) { m_refreshSlice = documents; }
    // Whether a refresh in slices is under way.
    bool isRefreshing() const { return m_sliced != nullptr; }
    // How often the cards were counted again.
    int refreshCount() const { return m_refreshCount; }
    // How far a row is drawn selected: 1 for the selected card, 0 for the others, and between while
    // the highlight moves from the card tapped before to the card tapped.
    double highlightOf(int row) const;
    // The highlight's move (ease-in-out, 0.15 s); the value is written before it starts.
    theme::ui::Motion *selectionMotion() const { return m_selectionMotion; }

signals:
    // A card was tapped and wrote its value, also when it was already selected.
    void selectedDocumentIdChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void scheduleRefresh();
    void taskStoreChanged(const model::StoreChange &change);
    void documentStoreChanged(const model::StoreChange &change);
    // Refreshes now when a refresh was asked for (the store's turn is the panel's turn).
    void refreshIfAsked();
    void applyColors();
    void updateRow(int row);
    void rankOnWorker(const QStringList &titles);
    void takeRanks(quint64 ticket, const TitleRanks &ranks);
    // A refresh now, or in slices for a long list of documents.
    void refreshNowOrInSlices();
    bool refreshesInSlices() const;
    void startSlicedRefresh();
    void refreshStep(quint64 generation);
    // Whether what the slices read is still what the stores hold (no document or workspace came or went).
    bool slicedRefreshValid() const;
    // The next part of a step's pass over `size` items, work(from, to); true when the pass is done.
    bool refreshSlice(qsizetype size, const std::function<void(qsizetype, qsizetype)> &work);

    QPointer<model::TaskStore> m_taskStore;
    QPointer<model::DocumentStore> m_documentStore;
    theme::ThemeManager *m_themeManager = nullptr;
    TaskDocumentFilterModel *m_model = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_title = nullptr;
    FilterCardListView *m_list = nullptr;
    // The documents that have a card: a write of their title or workspace redraws the panel.
    QSet<QUuid> m_shownDocumentIds;
    theme::ui::Motion *m_selectionMotion = nullptr;
    // While the highlight moves: the card it leaves (none when no card was highlighted), the card it
    // reaches, and how far it is.
    std::optional<std::optional<QUuid>> m_highlightFrom;
    std::optional<QUuid> m_highlightTo;
    double m_highlightProgress = 1;
    bool m_stale = true;
    int m_refreshCount = 0;
    bool m_refreshAsked = false;
    core::OncePerTurn m_refresh{this, [this] { refreshIfAsked(); }};
    // The ranks of the titles last listed; titles asked of the worker and the ticket of that ask.
    TitleRanks m_titleRanks;
    int m_rankOnWorkerFrom = 2000;
    // Never empty while ranking: a refresh asks only for titles it cannot rank.
    QStringList m_rankingTitles;
    quint64 m_rankTicket = 0;
    core::WorkerExecutor m_ranker;
    struct SlicedRefresh;
    std::unique_ptr<SlicedRefresh> m_sliced;
    quint64 m_refreshGeneration = 0;
    int m_slicedFrom = 5000;
    int m_refreshSlice = 0;
};

} // namespace tolvu::tasks
