// The pictures of the main window's tool buttons, drawn here (20 x 20 pixels).
#pragma once

#include <QIcon>

namespace tessaro::app {

enum class AppIcon {
    NewRubric,
    NewList,
    DelRubric,
    DelList,
    Help,
    ListShow,
    ListEdit,
    OneWindow,
    ManyWindows,
    Collapse,
    Unfold,
    TreeHide,
};

[[nodiscard]] QIcon appIcon(AppIcon icon);

}  // namespace tessaro::app
