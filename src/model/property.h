// Getter and always-notifying setter of one stored property.
#pragma once

#define TOLVU_STORED(Type, name, Setter, column)                                                           \
    const Type &name() const { return m_##name; }                                                          \
    void Setter(const Type &v) { write(m_##name, v, column); }
