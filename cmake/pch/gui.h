// Precompiled for the targets with Qt Gui and no widgets.
#pragma once

#include "qtcore.h"

#include <QColor>
#include <QFont>
