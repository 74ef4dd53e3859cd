// Text rules shared by the models, autosave and the editor.
#pragma once

#include <QString>
#include <QStringList>

namespace tolvu::core {

// The first n user-perceived characters (grapheme clusters), or the whole text when shorter.
QString prefixCharacters(const QString &text, qsizetype n);
qsizetype characterCount(const QString &text);

// Splits at every newline character (LF, CR, VT, FF, NEL, LS, PS); CR LF gives an empty line between.
QStringList splitLines(const QString &text);

// Removes spaces and tabs (Unicode space separators and U+0009) from both ends, never newlines.
QString trimSpaces(const QString &text);

// Words are the non-empty pieces between white space of any kind (spaces, tabs, line breaks).
int countWords(const QString &text);

// The text with every surrogate that is not half of a pair replaced by U+FFFD, as UTF-8 can hold it.
QString replaceLoneSurrogates(QString text);

} // namespace tolvu::core
