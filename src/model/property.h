// Getter and always-notifying setter of one stored property.
#pragma once

#define TOLVU_STORED(Type, name, Setter, column)                                                           \
    const Type &name() const { return m_##name; }                                                          \
    void Setter(const Type &v) { write(m_##name, v, column); }

// The same for a text held as a StoredText (see storedtext.h): read as a QString, held in `form`.
#define TOLVU_STORED_TEXT(name, Setter, column, form)                                                      \
    QString name() const { return m_##name.toString(); }                                                   \
    void Setter(const QString &v) { write(m_##name, StoredText(v, TextForm::form), column); }

// The same for an optional text held as an OptionalStoredText.
#define TOLVU_STORED_OPTIONAL_TEXT(name, Setter, column, form)                                             \
    std::optional<QString> name() const { return m_##name.toOptional(); }                                  \
    void Setter(const std::optional<QString> &v) { write(m_##name, OptionalStoredText(v, TextForm::form), column); }

// The same for an optional date or number held in its value's width (see storedvalue.h): read as the
// std::optional it was, by value.
#define TOLVU_STORED_OPTIONAL(Held, Type, name, Setter, column)                                            \
    std::optional<Type> name() const { return m_##name.toOptional(); }                                     \
    void Setter(const std::optional<Type> &v) { write(m_##name, Held(v), column); }
