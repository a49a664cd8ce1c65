/*
 * Supplies the default chart layout, setting only the four label fonts: typeface, point size and
 * colour.
 */
#include "charting/chart_style.h"

namespace tessaro::charting {

ChartLayout defaultChartLayout() {
    ChartLayout l;
    l.dateFont = {"DejaVu Sans", 8, 0x000000};
    l.titleFont = {"DejaVu Sans", 9, 0x800000};
    l.axisFont = {"DejaVu Sans", 8, 0x000000};
    l.dataFont = {"DejaVu Sans Mono", 8, 0x000000};
    return l;
}

}  // namespace tessaro::charting
