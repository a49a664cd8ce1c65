// The pictures of the chart window's tool buttons, drawn once in code (20 x 20 pixels).
#pragma once

#include <QIcon>
#include <QString>

namespace tessaro::charting {

// The icon of a tool button by its name ("tbChartTypeCandle"); an empty icon for an unknown name.
[[nodiscard]] QIcon chartToolIcon(const QString& buttonName);

}  // namespace tessaro::charting
