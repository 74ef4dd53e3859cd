#include "windowcontent.h"

#include <core/uuid.h>

#ifdef TOLVU_APP_WITH_VIEWS
#include "mainwindow.h"

#include <editor/editorhostview.h>
#include <editor/standalonedocumentview.h>

#include <QTimer>
#endif

#include <QLabel>
#include <QVBoxLayout>

namespace tolvu::app {

PlaceholderMainWindow::PlaceholderMainWindow(const Services &services, QWidget *parent) : QMainWindow(parent)
{
    Q_UNUSED(services)
    setCentralWidget(new QWidget(this));
}

PlaceholderDocumentView::PlaceholderDocumentView(const QUuid &documentID, const Services &services, QWidget *parent)
    : QWidget(parent), m_documentID(documentID)
{
    Q_UNUSED(services)
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(core::uuidText(documentID), this);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
}

#ifdef TOLVU_APP_WITH_VIEWS

QMainWindow *makeMainWindow(const Services &services) { return new MainWindow(services); }

QWidget *makeDocumentContent(const QUuid &documentID, const Services &services)
{
    editor::EditorEnvironment environment;
    environment.documentManager = services.documentManager;
    environment.autosaveManager = services.autosaveManager;
    environment.themeManager = services.themeManager;
    environment.authManager = services.authManager;
    environment.toolbarConfiguration = services.toolbarConfiguration;
    auto *view = new editor::StandaloneDocumentView(environment, services.documentStore, documentID);
    // The window is titled "Document" until the view names its document.
    const auto applyTitle = [view] {
        const QString title = view->titleText();
        if (!title.isEmpty() && view->window() != view)
            view->window()->setWindowTitle(title);
    };
    QObject::connect(view, &editor::StandaloneDocumentView::titleChanged, view, applyTitle);
    QTimer::singleShot(0, view, applyTitle);
    return view;
}

#else

QMainWindow *makeMainWindow(const Services &services) { return new PlaceholderMainWindow(services); }

QWidget *makeDocumentContent(const QUuid &documentID, const Services &services)
{
    return new PlaceholderDocumentView(documentID, services);
}

#endif

} // namespace tolvu::app
