// The floor of the window table: a bare Qt program with what the window shows at its launch, a list of
// 10,000 rows and a web view, and a button whose click fills the list with other rows. Timed by the
// same screen grabs as the window, on the same machine at the same time, so a step of the window reads
// as a multiple of it. Fills a 1400x900 screen from its top left corner:
//   the list      x 260 - 600, y 100 - 900 (the region the window table watches for the window's rows)
//   the button    x 270 - 470, y 30 - 80  (its click: the list's rows in the other order)
//   the field     x 480 - 590, y 35 - 75  (a key filters the list: the floor of a search key)
//   the web view  x 600 - 1400, an editable page (the floor of a key typed into a document); with
//                 `--page FILE`, that page instead (a large document's text, say)
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList rows;
    rows.reserve(10'000);
    for (int i = 1; i <= 10'000; ++i)
        rows << QStringLiteral("Document %1 · a title of a few words").arg(i);
    QStringList reversed = rows;
    std::reverse(reversed.begin(), reversed.end());

    QWidget window;
    window.setWindowTitle(QStringLiteral("floor"));
    window.setGeometry(0, 0, 1400, 900);
    QStringListModel model(rows);
    QListView list(&window);
    list.setUniformItemSizes(true);
    list.setModel(&model);
    list.setGeometry(260, 100, 340, 800);
    QPushButton button(QStringLiteral("Other rows"), &window);
    button.setGeometry(270, 30, 200, 50);
    bool inOrder = true;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        inOrder = !inOrder;
        model.setStringList(inOrder ? rows : reversed);
    });
    QLineEdit field(&window);
    field.setGeometry(480, 35, 110, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [&](const QString &text) {
        QStringList matches;
        for (const QString &row : std::as_const(inOrder ? rows : reversed)) {
            if (row.contains(text, Qt::CaseInsensitive))
                matches << row;
        }
        model.setStringList(matches);
    });
    QWebEngineView web(&window);
    web.setGeometry(600, 0, 800, 900);
    const QStringList arguments = QApplication::arguments();
    const qsizetype page = arguments.indexOf(QStringLiteral("--page"));
    if (page > 0 && page + 1 < arguments.size())
        web.setUrl(QUrl::fromLocalFile(arguments.at(page + 1)));
    else
        web.setHtml(QStringLiteral("<html><body contenteditable=\"true\"><h1>Floor</h1><p>A paragraph of text.</p>"
                                   "</body></html>"));
    window.show();
    return app.exec();
}
