// What the figures were measured on, for the results file.
#pragma once

#include <QStringList>

// Markdown list items: processor, cores, memory, kernel, Qt, compiler, build type, load.
[[nodiscard]] QStringList machineDescription();
