# cmake -DSOURCE_DIR=<src> -DTABLE=<symbols.table> -P CheckSymbols.cmake
# Fails when the sources name a symbol that the symbol table does not map, which would draw the fallback
# icon. A symbol is a dotted lower-case literal ("checkmark.circle"), or any literal given straight to
# iconForSymbol; the dotted literals that are keys, not symbols, are listed below.
cmake_minimum_required(VERSION 3.25)
set(not_symbols org.gnome.desktop.interface theme.mode theme.preset toolbar.configuration.v3)

file(STRINGS ${TABLE} rows REGEX "^[a-z]")
set(known "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "[ \t].*" "" name "${row}")
  list(APPEND known ${name})
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(faults "")
foreach(source IN LISTS sources)
  file(READ ${SOURCE_DIR}/${source} text)
  string(REGEX MATCHALL "(u|QStringLiteral\\()\"[a-z][a-z0-9]*(\\.[a-z0-9]+)+\"" dotted "${text}")
  string(REGEX MATCHALL "iconForSymbol\\((u|QStringLiteral\\()\"[a-z][a-z0-9.]*\"" called "${text}")
  set(names ${dotted} ${called})
  list(REMOVE_DUPLICATES names)
  foreach(literal IN LISTS names)
    string(REGEX REPLACE ".*\"([^\"]+)\"" "\\1" name "${literal}")
    if(name IN_LIST known OR name IN_LIST not_symbols)
      continue()
    endif()
    string(APPEND faults "  ${source}: \"${name}\"\n")
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Symbols without a line in the symbol table:\n${faults}")
endif()
message(STATUS "Every symbol named in the sources is in the table")
